// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowCompare.h"

// Out of line so the class has one home for its virtual table.
RowCompare::~RowCompare() = default;
