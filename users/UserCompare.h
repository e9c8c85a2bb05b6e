// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RowCompare.h"

// Order of subscriber rows within a group: by display text; an equal text goes after the existing row.
class UserCompare : public RowCompare
{
public:
    explicit UserCompare(int role) : RowCompare(role) {}
    bool operator()(QString newText, const QModelIndex &existing) const override;
    bool before(const QString &newText, bool existingHasChildren, const QString &existingText) const override;
    bool keepsRowsSorted() const override { return true; }
};
