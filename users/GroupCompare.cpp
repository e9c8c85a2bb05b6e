// SPDX-License-Identifier: GPL-3.0-or-later
#include "GroupCompare.h"

#include <QAbstractItemModel>

bool GroupCompare::operator()(QString newText, const QModelIndex &existing) const
{
    const bool group = existing.model()->hasChildren(existing);
    return before(newText, group, group ? existing.data(role).toString() : QString());
}

bool GroupCompare::before(const QString &newText, bool existingHasChildren, const QString &existingText) const
{
    // False puts the new row after this one: after the own entry, which has no children, and "Без
    // группы" after every group, so it is always appended.
    if (!existingHasChildren)
        return false;
    if (newText == QStringLiteral("Без группы"))
        return false;
    return newText < existingText;
}
