// SPDX-License-Identifier: GPL-3.0-or-later
#include "RepaintPacing.h"

RepaintPacing::Answer RepaintPacing::ask(qint64 now)
{
    // While a repaint is already scheduled, further requests simply go along with it.
    if (waiting)
        return Answer::Waiting;
    // Before the first repaint there is no rest, so the first request is always painted at once.
    if (!painted || now >= restEnds)
        return Answer::Now;
    waiting = true;
    due = restEnds;
    return Answer::Later;
}

void RepaintPacing::repainted(qint64 now, qint64 cost)
{
    painted = true;
    restEnds = now + restAfter(cost);
    waiting = false;
}

qint64 RepaintPacing::restAfter(qint64 cost) const
{
    // With the rule {1000, 4000, 4}: a cost of 300 gives 1200, 100 gives 1000, and 2000 gives
    // 4000.
    return qBound(pacingRule.shortest, pacingRule.perCost * cost, pacingRule.longest);
}
