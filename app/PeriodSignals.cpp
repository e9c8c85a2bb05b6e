// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeriodSignals.h"

// Returns a function-local static, built on the first call and shared after that.
PeriodSignals *PeriodSignals::instance()
{
    static PeriodSignals one;
    return &one;
}
