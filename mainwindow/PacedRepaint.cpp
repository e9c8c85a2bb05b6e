// SPDX-License-Identifier: GPL-3.0-or-later
#include "PacedRepaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

PacedRepaint::PacedRepaint(QWidget *window, int intervalMs)
    : QObject(window), window(window), intervalMs(intervalMs)
{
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
    if (timer.isActive())
        return true;
    if (!sinceLast.isValid() || sinceLast.elapsed() >= intervalMs) {
        sinceLast.start();
        return false;
    }
    timer.start(int(qMax<qint64>(0, intervalMs - sinceLast.elapsed())));
    return true;
}

void PacedRepaint::repaintNow()
{
    sinceLast.start();
    repainting = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &request);
    repainting = false;
}
