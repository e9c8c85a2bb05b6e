// SPDX-License-Identifier: GPL-3.0-or-later
#include "EslTestKit.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <mutex>

namespace {
LogCapture *active = nullptr;
QtMessageHandler previous = nullptr;
// A standard mutex: a thread checker sees what it orders, also when Qt's own code is not instrumented.
std::mutex captureLock;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler passOn = nullptr;
    {
        const std::lock_guard<std::mutex> locker(captureLock);
        if (active) {
            active->lines.append(text);
            active->times.append(LogCapture::now());
        }
        passOn = previous;
    }
    if (type != QtDebugMsg && passOn)
        passOn(type, context, text);
}
} // namespace

// The handler and the capture it fills change together under the lock, so that a message of another
// thread never meets one without the other.
LogCapture::LogCapture()
{
    const std::lock_guard<std::mutex> locker(captureLock);
    active = this;
    previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    const std::lock_guard<std::mutex> locker(captureLock);
    qInstallMessageHandler(previous);
    active = nullptr;
}

QStringList LogCapture::snapshot() const
{
    const std::lock_guard<std::mutex> locker(captureLock);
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
