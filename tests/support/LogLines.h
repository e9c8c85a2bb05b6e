// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The lines of a log file (UTF-8) from byte `from` on; none when it cannot be read.
inline QStringList logLines(const QString &path, qint64 from = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One whole log line: its time stamp, its level tag (captured first) and its text (captured second).
inline const QRegularExpression &logLinePattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d{3} \[(DEBUG  |TRACE  |INFO   |WARNING|ERROR  )\] (.*)$)"));
    return pattern;
}
