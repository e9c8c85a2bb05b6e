// SPDX-License-Identifier: GPL-3.0-or-later
#include "DispatcherTables.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

QString DispatcherTables::path()
{
    return QStringLiteral(DISPATCHER_TABLES_FILE);
}

QMap<QString, QString> DispatcherTables::read(QString *error)
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = path() + QStringLiteral(": ") + file.errorString();
        return {};
    }
    // Comments are whole lines beginning "--"; statements end with ';'.
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            lines << line;
    }
    static const QRegularExpression createTable(QStringLiteral("^CREATE TABLE (\\w+) \\("));
    QMap<QString, QString> tables;
    for (const QString &text : lines.join(QLatin1Char('\n')).split(QLatin1Char(';'))) {
        const QString statement = text.trimmed();
        if (statement.isEmpty())
            continue;
        const QRegularExpressionMatch m = createTable.match(statement);
        if (!m.hasMatch() || tables.contains(m.captured(1))) {
            *error = path() + QStringLiteral(": not one CREATE TABLE statement per table: ") + statement;
            return {};
        }
        tables.insert(m.captured(1), statement);
    }
    if (tables.isEmpty())
        *error = path() + QStringLiteral(": no table");
    return tables;
}
