// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowMerge.h"

#include <QHash>

RowMerge::RowMerge(const QStringList &oldKeys, const QStringList &newKeys)
{
    // The first old row of each key not taken yet, and after each old row the next one of its key.
    QHash<QString, int> firstFree;
    firstFree.reserve(oldKeys.size());
    QVector<int> nextOfKey(oldKeys.size(), -1);
    for (int i = oldKeys.size() - 1; i >= 0; --i) {
        const auto first = firstFree.find(oldKeys.at(i));
        if (first == firstFree.end()) {
            firstFree.insert(oldKeys.at(i), i);
        } else {
            nextOfKey[i] = *first;
            *first = i;
        }
    }
    QVector<bool> stays(oldKeys.size(), false);
    kept.reserve(newKeys.size());
    int last = -1;
    for (const QString &key : newKeys) {
        const auto free = firstFree.find(key);
        if (free == firstFree.end() || *free < 0) {
            kept.append(-1);
            continue;
        }
        const int row = *free;
        *free = nextOfKey.at(row);
        kept.append(row);
        stays[row] = true;
        reordered = reordered || row < last;
        last = row;
    }
    for (int i = 0; i < stays.size(); ++i)
        (stays.at(i) ? staying : gone).append(i);
}
