// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserCompare.h"

#include <QAbstractItemModel>

bool UserCompare::operator()(QString newText, const QModelIndex &existing) const
{
    // A row with children is a group: before() places the new subscriber ahead of it, so the
    // group's text is never read.
    const bool group = existing.model()->hasChildren(existing);
    return before(newText, group, group ? QString() : existing.data(role).toString());
}

bool UserCompare::before(const QString &newText, bool existingHasChildren, const QString &existingText) const
{
    if (existingHasChildren)
        return true;
    return newText < existingText;
}
