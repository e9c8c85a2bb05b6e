// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RepaintPacing.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QSocketNotifier;
class QWidget;

// Paces the repaints of a window by what they cost (`RepaintPacing`): a busy server changes the
// conference lists far more often than anybody can see, and each repaint costs much the same whether
// it shows one change or many. After a repaint the window rests a few times as long as the repaint
// took the thread (at least 1 ms, at most 4 ms); a change after the rest is painted at once, changes
// during it together at its end. Parts the platform exposes are painted at once as before.
class PacedRepaint : public QObject
{
    Q_OBJECT
public:
    // Microseconds. Cheap repaints follow changes within a millisecond or two; repaints that cost
    // 0.25-1 ms take at most a fifth of the thread, costlier ones get the longest rest (a repaint of
    // 2 ms then takes a third). No change waits longer than 4 ms after a repaint, a quarter of a frame
    // at 60 Hz, which leaves the rest of the frame to reading, painting and the display server when
    // the machine is busy.
    static constexpr RepaintPacing::Rule defaultRule{1000, 4000, 4};

    // Named "repaintPacing".
    explicit PacedRepaint(QWidget *window, const RepaintPacing::Rule &rule = defaultRule);
    ~PacedRepaint() override;

    const RepaintPacing::Rule &rule() const { return pacing.rule(); }

    // Processor time of the calling thread, in microseconds: what a repaint costs the thread,
    // without the time it waited for a processor on a busy machine.
    static qint64 threadMicroseconds();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void repaintNow();
    void repaintAt(qint64 due, qint64 now);
    qint64 microseconds() const;

    QWidget *window;
    RepaintPacing pacing;
    QElapsedTimer clock;
    // The end of a rest comes from a timer of the system's (timerfd), to the microsecond: Qt's timers
    // count whole milliseconds, and its event loop waits whole milliseconds more, which added a
    // millisecond to most rests. Without one, a Qt timer.
    int restTimer = -1;
    QSocketNotifier *restEnded = nullptr;
    QTimer timer;
    bool repainting = false;
};
