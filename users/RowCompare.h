// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QModelIndex>
#include <QString>

// Decides where a new row goes among existing rows of the subscriber tree: true when the new row's
// text belongs before the existing row. The existing row is read through its data for `role`.
class RowCompare
{
public:
    explicit RowCompare(int role) : role(role) {}
    virtual ~RowCompare();

    virtual bool operator()(QString newText, const QModelIndex &existing) const = 0;

    int role;
};
