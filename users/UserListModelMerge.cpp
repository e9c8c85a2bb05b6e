// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber tree: the shown tree taking over a finished load. Rows that stay keep their
// identity (and so the views keep their open groups, selection and scroll position), rows that come
// are moved over, rows that go are removed, each run at once; the groups that changed are repainted.
#include "UserListModel.h"

#include "RowMerge.h"

#include <algorithm>

void UserListModel::repaintGroups()
{
    if (groupsToRepaint.isEmpty())
        return;
    QList<int> rows;
    for (const UserTreeItem *group : qAsConst(groupsToRepaint))
        rows << group->row();
    groupsToRepaint.clear();
    std::sort(rows.begin(), rows.end());
    for (const int row : qAsConst(rows)) {
        const QModelIndex group = index(row, 0);
        emit dataChanged(group, group, {Qt::DisplayRole});
    }
}

namespace {
// A row's identity across loads: a group by its name, a subscriber by its address.
QString rowKey(const UserListModel::UserTreeItem *item)
{
    return (item->children.isEmpty() ? QLatin1Char('s') : QLatin1Char('g')) + item->name;
}

QStringList rowKeys(const UserListModel::UserTreeItem *parent)
{
    QStringList keys;
    keys.reserve(parent->children.size());
    for (const UserListModel::UserTreeItem *item : parent->children)
        keys << rowKey(item);
    return keys;
}
} // namespace

void UserListModel::mergeRows(UserTreeItem *shown, UserTreeItem *loaded)
{
    const RowMerge merge(rowKeys(shown), rowKeys(loaded));
    const QList<UserTreeItem *> before = shown->children;
    const QModelIndex parent = indexOf(shown);
    if (merge.reorders())
        reorderRows(shown, before, merge);

    // Rows that come go in after the row that stays before them, so that once the rows that go are
    // removed the order is the loaded one; a group therefore never stands empty on the way.
    const QVector<int> &kept = merge.keptRows();
    int placed = 0; // staying rows passed
    int inserted = 0;
    int at = 0;
    for (int row = 0; row < kept.size();) {
        if (kept.at(row) >= 0) {
            at = merge.places().at(placed++) + inserted + 1;
            ++row;
            continue;
        }
        int end = row;
        while (end < kept.size() && kept.at(end) < 0)
            ++end;
        beginInsertRows(parent, at, at + end - row - 1);
        for (int i = row; i < end; ++i) {
            UserTreeItem *item = loaded->children.at(i);
            loaded->children[i] = nullptr;
            item->parent = shown;
            shown->children.insert(at + i - row, item);
            indexRow(item, QString());
            for (UserTreeItem *child : qAsConst(item->children))
                indexRow(child, QString());
            if (!item->children.isEmpty())
                groupsToRepaint.insert(item);
        }
        endInsertRows();
        inserted += end - row;
        at += end - row;
        row = end;
    }

    if (!merge.goneRows().isEmpty()) {
        QSet<const UserTreeItem *> going;
        for (const int row : merge.goneRows())
            going.insert(before.at(row));
        removeRowsWhere(shown, [&going](const UserTreeItem *item) { return going.contains(item); });
    }
    if (shown != rootItem && !merge.unchanged())
        groupsToRepaint.insert(shown);

    for (int row = 0; row < kept.size(); ++row) {
        if (kept.at(row) < 0)
            continue;
        UserTreeItem *item = before.at(kept.at(row));
        UserTreeItem *twin = loaded->children.at(row);
        item->displayName = twin->displayName;
        if (!item->children.isEmpty())
            mergeRows(item, twin);
    }
}

void UserListModel::reorderRows(UserTreeItem *shown, const QList<UserTreeItem *> &before,
                                const RowMerge &merge)
{
    const QModelIndex parent = indexOf(shown);
    const QList<QPersistentModelIndex> parents =
        parent.isValid() ? QList<QPersistentModelIndex>{parent} : QList<QPersistentModelIndex>();
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    // The staying rows take the places they held, in their new order.
    QVector<int> newRow(before.size(), -1);
    int place = 0;
    for (const int row : merge.keptRows()) {
        if (row < 0)
            continue;
        newRow[row] = merge.places().at(place++);
        shown->children[newRow.at(row)] = before.at(row);
    }
    QModelIndexList from, to;
    for (const QModelIndex &index : persistentIndexList()) {
        if (index.isValid() && itemFor(index)->parent == shown && newRow.at(index.row()) >= 0 &&
            newRow.at(index.row()) != index.row()) {
            from << index;
            to << createIndex(newRow.at(index.row()), index.column(), index.internalPointer());
        }
    }
    changePersistentIndexList(from, to);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

void UserListModel::removeRowsWhere(UserTreeItem *parent,
                                    const std::function<bool(const UserTreeItem *)> &goes)
{
    const QModelIndex parentIndex = indexOf(parent);
    for (int last = parent->children.size() - 1; last >= 0;) {
        if (!goes(parent->children.at(last))) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && goes(parent->children.at(first - 1)))
            --first;
        for (int row = first; row <= last; ++row) {
            groupsToRepaint.remove(parent->children.at(row));
            unindexRows(parent->children.at(row));
        }
        beginRemoveRows(parentIndex, first, last);
        parent->removeChildren(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
        if (parent != rootItem)
            groupsToRepaint.insert(parent);
    }
}

void UserListModel::removeUnlisted()
{
    const auto unlisted = [this](const UserTreeItem *item) { return !users.contains(item->name); };
    removeRowsWhere(rootItem, [&unlisted](const UserTreeItem *item) {
        return !item->children.isEmpty() &&
               std::all_of(item->children.cbegin(), item->children.cend(), unlisted);
    });
    for (UserTreeItem *group : qAsConst(rootItem->children))
        if (!group->children.isEmpty())
            removeRowsWhere(group, unlisted);
    repaintGroups();
}
