// SPDX-License-Identifier: GPL-3.0-or-later
#include "PacedRepaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

PacedRepaint::PacedRepaint(QWidget *window, int intervalMs)
    : QObject(window), window(window), pacing(intervalMs * 1000)
{
    clock.start();
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &PacedRepaint::repaintNow);
    window->installEventFilter(this);
}

bool PacedRepaint::eventFilter(QObject *watched, QEvent *event)
{
    // A window paints what its widgets marked dirty when it gets an update request; until then the
    // marks add up, and no other request is sent while one is outstanding.
    if (watched != window || event->type() != QEvent::UpdateRequest || repainting)
        return false;
    const qint64 now = microseconds();
    switch (pacing.ask(now)) {
    case RepaintPacing::Answer::Now:
        pacing.repainted(now);
        return false;
    case RepaintPacing::Answer::Later:
        // Whole milliseconds, rounded up: never sooner than the interval.
        timer.start(int(qMax<qint64>(0, (pacing.dueAt() - now + 999) / 1000)));
        return true;
    case RepaintPacing::Answer::Waiting:
        return true;
    }
    return false;
}

qint64 PacedRepaint::microseconds() const
{
    return clock.nsecsElapsed() / 1000;
}

void PacedRepaint::repaintNow()
{
    pacing.repainted(microseconds());
    repainting = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &request);
    repainting = false;
}
