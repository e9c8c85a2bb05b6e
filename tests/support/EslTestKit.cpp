// SPDX-License-Identifier: GPL-3.0-or-later
#include "EslTestKit.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QtGlobal>

namespace {
LogCapture *active = nullptr;
QtMessageHandler previous = nullptr;
QMutex captureLock;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker locker(&captureLock);
        if (active) {
            active->lines.append(text);
            active->times.append(LogCapture::now());
        }
    }
    if (type != QtDebugMsg && previous)
        previous(type, context, text);
}
} // namespace

LogCapture::LogCapture()
{
    active = this;
    previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    QMutexLocker locker(&captureLock);
    active = nullptr;
}

QStringList LogCapture::snapshot() const
{
    QMutexLocker locker(&captureLock);
    return lines;
}

QStringList LogCapture::receivedMessages() const
{
    static const QString prefix = QStringLiteral("ESL2: message received:\n");
    QStringList out;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            out << line.mid(prefix.size());
    return out;
}

int LogCapture::indexOf(const QString &prefix, int from) const
{
    for (int i = qMax(0, from); i < lines.size(); ++i)
        if (lines.at(i).startsWith(prefix))
            return i;
    return -1;
}

qint64 LogCapture::now()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}
