// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// When a window repaints what it was asked to: at once when it has not repainted for an interval,
// otherwise once at the end of the interval that began with its last repaint, with everything asked
// for meanwhile. Times and the interval are in one unit of one steady clock.
class RepaintPacing
{
public:
    enum class Answer
    {
        Now,    // repaint at once
        Later,  // repaint at dueAt()
        Waiting // a repaint is already due at dueAt() and takes this request with it
    };

    explicit RepaintPacing(qint64 interval) : interval(interval) {}

    // A repaint is asked for at `now`. Call repainted() when it is carried out.
    Answer ask(qint64 now);
    // When the repaint that waits is due.
    qint64 dueAt() const { return due; }
    // The window repainted at `now`, with everything asked for so far.
    void repainted(qint64 now);

private:
    const qint64 interval;
    bool painted = false;
    qint64 last = 0;
    bool waiting = false;
    qint64 due = 0;
};
