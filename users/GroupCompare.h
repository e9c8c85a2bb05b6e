// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RowCompare.h"

// Order of group rows at the top level: never before the own entry (a row without children), and
// "Без группы" always appended after everything present when it is created. That group, and the
// groups greater than it that come after it, leave the top level out of order for later names.
class GroupCompare : public RowCompare
{
public:
    explicit GroupCompare(int role) : RowCompare(role) {}
    bool operator()(QString newText, const QModelIndex &existing) const override;
    bool before(const QString &newText, bool existingHasChildren, const QString &existingText) const override;
    bool keepsRowsSorted() const override { return false; }
};
