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

// Like QTRY_VERIFY, with a short polling step for loops that wait many times.
template <class Condition> bool waitUntil(Condition condition, int timeoutMs = 5000)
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

// Collects the texts of log messages while alive and passes them on to the previous handler
// (Qt Test's, so QTest::ignoreMessage keeps working). Debug messages are collected but not passed on.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines;
    // The messages the event-socket reader reported as received, as their text.
    QStringList receivedMessages() const;
    void clear() { lines.clear(); }
    bool contains(const QString &text) const { return lines.contains(text); }
};
