// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEvent>
#include <QObject>

// Counts the events of one type that the objects it is installed on receive (paints, dynamic-property
// changes...); it lets every event through.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QEvent::Type counted) : type(counted) {}

    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type)
            ++count;
        return false;
    }

private:
    QEvent::Type type;
};
