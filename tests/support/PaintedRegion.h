// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

// What a widget (an item view's viewport) has been asked to paint since the last clear: the union of
// its paint events' regions. It lets every event through.
class PaintedRegion : public QObject
{
public:
    explicit PaintedRegion(QWidget *widget) { widget->installEventFilter(this); }

    QRegion region;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    // Lets a view on screen finish what it has to lay out and paint, then forgets it.
    void settle(QAbstractItemView &view)
    {
        if (view.model() && view.model()->rowCount() > 0)
            view.visualRect(view.model()->index(0, 0)); // lays out what waits to be
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        region = QRegion();
    }
};
