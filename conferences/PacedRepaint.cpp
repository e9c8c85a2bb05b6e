// SPDX-License-Identifier: GPL-3.0-or-later
#include "PacedRepaint.h"

#include <QWidget>

PacedRepaint::PacedRepaint(QWidget *widget, int intervalMs)
    : QObject(widget), widget(widget), intervalMs(intervalMs)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &PacedRepaint::repaintPending);
}

void PacedRepaint::update(const QRect &rect)
{
    // A part wholly outside the widget is dropped and never starts the timer.
    if (!widget->rect().intersects(rect))
        return;
    // The repaint happens now only when nothing is waiting and the interval has passed, or no
    // repaint was made yet. With intervalMs 8 and the last repaint 3 ms ago, `rect` is queued and
    // the timer is set for 5 ms.
    if (!timer.isActive() && (!sinceLast.isValid() || sinceLast.elapsed() >= intervalMs)) {
        widget->update(rect);
        sinceLast.start();
        return;
    }
    pending += rect;
    if (!timer.isActive())
        timer.start(int(qMax<qint64>(0, intervalMs - sinceLast.elapsed())));
}

void PacedRepaint::repaintPending()
{
    // Everything queued since the last repaint goes out as one update, and the interval starts
    // again from here.
    widget->update(pending);
    pending = QRegion();
    sinceLast.start();
}
