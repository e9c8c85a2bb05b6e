// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopPauseWatch.h"

#include <QTimer>

LoopPauseWatch::LoopPauseWatch(QObject *parent) : QObject(parent), turn(new QTimer(this))
{
    connect(turn, &QTimer::timeout, this, &LoopPauseWatch::turned);
}

void LoopPauseWatch::start(int waitMs)
{
    longest = 0;
    sinceTurn.start();
    // The timer turns every eighth of the wait, but at least once a millisecond: a 100 ms wait
    // turns every 12 ms.
    turn->start(qMax(1, waitMs / 8));
}

void LoopPauseWatch::stop()
{
    turn->stop();
}

qint64 LoopPauseWatch::longestPause() const
{
    // Before any start this is 0; the open stretch since the last turn counts too.
    return sinceTurn.isValid() ? qMax(longest, sinceTurn.elapsed()) : 0;
}

void LoopPauseWatch::turned()
{
    longest = qMax(longest, sinceTurn.restart());
}
