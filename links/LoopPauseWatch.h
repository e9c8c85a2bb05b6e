// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>

class QTimer;

// How long the event loop of its thread was held up during a wait (a long piece of work on the thread,
// or the process not run): a light timer turns eight times in each wait, and the longest pause between
// two of its turns, or since the last one, is how long the loop was away. A wait on the server that
// ends after such a pause may find the server's answer not read yet.
class LoopPauseWatch : public QObject
{
    Q_OBJECT
public:
    explicit LoopPauseWatch(QObject *parent = nullptr);

    // A new wait of `waitMs`.
    void start(int waitMs);
    void stop();
    // The longest pause since the start, the one up to now included.
    qint64 longestPause() const;

private:
    void turned();

    QTimer *turn;
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
};
