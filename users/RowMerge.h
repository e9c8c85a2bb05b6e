// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QVector>

// How the rows below one parent become the rows of a new load while every row that stays keeps its
// identity, and with it its expansion and selection in the views. Rows are matched by key: the k-th
// old row of a key stays as the k-th new row of that key. Old rows without a match go, new rows
// without one come.
class RowMerge
{
public:
    RowMerge(const QStringList &oldKeys, const QStringList &newKeys);

    // For each new row, the old row that stays as it, or -1 for a row that comes.
    const QVector<int> &keptRows() const { return kept; }
    // The old rows that stay, ascending: the places the staying rows take, in their new order, once
    // reordered.
    const QVector<int> &places() const { return staying; }
    // The old rows that go, ascending.
    const QVector<int> &goneRows() const { return gone; }
    // True when the rows that stay follow one another in another order than before.
    bool reorders() const { return reordered; }
    // True when the new rows are the old ones in the same order.
    bool unchanged() const { return !reordered && gone.isEmpty() && staying.size() == kept.size(); }

private:
    QVector<int> kept;
    QVector<int> staying;
    QVector<int> gone;
    bool reordered = false;
};
