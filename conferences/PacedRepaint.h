// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRegion>
#include <QTimer>

class QWidget;

// Repaints the parts of a widget that are asked for at most once per interval, all that was asked
// meanwhile together: a busy conference changes its rows far more often than anybody can see, and
// each repaint costs the same whether it shows one change or many.
class PacedRepaint : public QObject
{
public:
    // The interval of the conference views: changes are on screen well within a frame.
    static constexpr int rowsIntervalMs = 8;

    PacedRepaint(QWidget *widget, int intervalMs);

    // Repaints `rect` (in the widget's coordinates) now, or with the next repaint when one was made
    // less than the interval ago. A part that moves meanwhile is laid out and repainted anyway: the
    // widget's own updates are not held back.
    void update(const QRect &rect);

private:
    void repaintPending();

    QWidget *widget;
    const int intervalMs;
    QRegion pending;
    QTimer timer;
    QElapsedTimer sinceLast;
};
