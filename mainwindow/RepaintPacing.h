// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// When a window repaints what it was asked to. After each repaint it rests for a while in proportion
// to what that repaint cost, within bounds: a request after the rest is painted at once, one during
// the rest at its end, with everything asked for meanwhile. Cheap repaints thus follow changes closely,
// and costly ones take at most a fixed share of the thread (1 / (perCost + 1) while the rest is between
// its bounds). Times and costs are in one unit of one steady clock.
class RepaintPacing
{
public:
    struct Rule
    {
        qint64 shortest; // the rest after a repaint, at least...
        qint64 longest;  // ...and at most
        int perCost;     // the rest in between: this many times what the repaint cost
    };

    enum class Answer
    {
        Now,    // repaint at once
        Later,  // repaint at dueAt()
        Waiting // a repaint is already due at dueAt() and takes this request with it
    };

    explicit RepaintPacing(const Rule &rule) : pacingRule(rule) {}

    // A repaint is asked for at `now`. Call repainted() when it is carried out.
    Answer ask(qint64 now);
    // When the repaint that waits is due.
    qint64 dueAt() const { return due; }
    // The window repainted everything asked for so far; the repaint ended at `now` and cost `cost`.
    void repainted(qint64 now, qint64 cost);
    // The rest after a repaint that cost `cost`.
    qint64 restAfter(qint64 cost) const;
    const Rule &rule() const { return pacingRule; }

private:
    const Rule pacingRule;
    bool painted = false;
    qint64 restEnds = 0;
    bool waiting = false;
    qint64 due = 0;
};
