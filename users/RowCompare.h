// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QModelIndex>
#include <QString>

// Decides where a new row goes among existing rows of the subscriber tree: true when the new row's
// text belongs before the existing row. The existing row is read through its data for `role`, or
// given by what it shows: whether rows hang below it, and its text.
class RowCompare
{
public:
    explicit RowCompare(int role) : role(role) {}
    virtual ~RowCompare();

    virtual bool operator()(QString newText, const QModelIndex &existing) const = 0;
    virtual bool before(const QString &newText, bool existingHasChildren,
                        const QString &existingText) const = 0;
    // True when the rows this comparator placed stay in its order, so that along them its answers run
    // false and then true, and the place of a new row can be found by halving.
    virtual bool keepsRowsSorted() const = 0;

    int role;
};
