// SPDX-License-Identifier: GPL-3.0-or-later
#include "PacedRepaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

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
    restTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (restTimer >= 0) {
        restEnded = new QSocketNotifier(restTimer, QSocketNotifier::Read, this);
        connect(restEnded, &QSocketNotifier::activated, this, [this] {
            quint64 expirations = 0;
            if (read(restTimer, &expirations, sizeof expirations) != sizeof expirations)
                qWarning("PacedRepaint: the rest's timer could not be read");
            repaintNow();
        });
    }
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &PacedRepaint::repaintNow);
    window->installEventFilter(this);
}

PacedRepaint::~PacedRepaint()
{
    delete restEnded;
    if (restTimer >= 0)
        close(restTimer);
}

void PacedRepaint::repaintAt(qint64 due, qint64 now)
{
    const qint64 wait = qMax<qint64>(due - now, 0);
    if (restTimer >= 0) {
        itimerspec at{};
        // Relative to now; a zero time would disarm the timer, so a rest already over ends in a
        // nanosecond.
        at.it_value.tv_sec = time_t(wait / 1000000);
        at.it_value.tv_nsec = long(wait % 1000000) * 1000 + (wait == 0 ? 1 : 0);
        if (timerfd_settime(restTimer, 0, &at, nullptr) == 0)
            return;
    }
    // Whole milliseconds, rounded up: never before the rest ends.
    timer.start(int((wait + 999) / 1000));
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
        repaintAt(pacing.dueAt(), now);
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
