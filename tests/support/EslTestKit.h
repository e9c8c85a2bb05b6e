// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the tests: a receiver of event-socket replies, a bounded wait, and a capture of log lines.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>

// Receives replies the way every sender of requests does: slot(QString reply, QVariant context).
class ReplyRecorder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QList<QPair<QString, QVariant>> replies;
    QStringList texts() const
    {
        QStringList out;
        for (const auto &r : replies)
            out << r.first;
        return out;
    }
    QVariantList contexts() const
    {
        QVariantList out;
        for (const auto &r : replies)
            out << r.second;
        return out;
    }
public slots:
    void reply(const QString &text, const QVariant &context) { replies.append(qMakePair(text, context)); }
};

// Like QTRY_VERIFY, with a short polling step for loops that wait many times. The limit is generous:
// the suite runs in parallel on busy machines, and a condition that holds costs no waiting.
template <class Condition> bool waitUntil(Condition condition, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(1);
    }
    return true;
}

// The earliest a Qt timer of this interval may fire: coarse timers, Qt's default, fire up to 5 % early.
constexpr qint64 earliestTimeout(qint64 intervalMs)
{
    return intervalMs * 95 / 100;
}

// Collects the texts of log messages while alive and passes them on to the previous handler
// (Qt Test's, so QTest::ignoreMessage keeps working). Debug messages are collected but not passed on.
// Messages of every thread are collected; read them with snapshot() while other threads may log.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines;
    // When each line was logged, on the clock of now().
    QList<qint64> times;
    // The lines so far, for a test that reads them while other threads may still log.
    QStringList snapshot() const;
    // The messages the event-socket reader reported as received, as their text.
    QStringList receivedMessages() const;
    void clear()
    {
        lines.clear();
        times.clear();
    }
    bool contains(const QString &text) const { return lines.contains(text); }
    // The index of the first line from `from` on that starts with prefix, or -1.
    int indexOf(const QString &prefix, int from = 0) const;
    // Milliseconds on a monotonic clock. A product logs just before it starts a timer, so the time of
    // that line is a start that is never later than the timer's own.
    static qint64 now();
};
