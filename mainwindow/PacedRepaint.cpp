// SPDX-License-Identifier: GPL-3.0-or-later
#include "PacedRepaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <ctime>

qint64 PacedRepaint::threadMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

PacedRepaint::PacedRepaint(QWidget *window, const RepaintPacing::Rule &rule)
    : QObject(window), window(window), pacing(rule)
{
    setObjectName(QStringLiteral("repaintPacing"));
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
        repaintNow();
        return true;
    case RepaintPacing::Answer::Later:
        // Whole milliseconds, rounded up: never before the rest ends.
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
    const qint64 start = threadMicroseconds();
    repainting = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &request);
    repainting = false;
    pacing.repainted(microseconds(), threadMicroseconds() - start);
}
