// SPDX-License-Identifier: GPL-3.0-or-later
#include "RepaintPacing.h"

RepaintPacing::Answer RepaintPacing::ask(qint64 now)
{
    if (waiting)
        return Answer::Waiting;
    if (!painted || now - last >= interval)
        return Answer::Now;
    waiting = true;
    due = last + interval;
    return Answer::Later;
}

void RepaintPacing::repainted(qint64 now)
{
    painted = true;
    last = now;
    waiting = false;
}
