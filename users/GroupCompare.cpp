// SPDX-License-Identifier: GPL-3.0-or-later
#include "GroupCompare.h"

#include <QAbstractItemModel>

bool GroupCompare::operator()(QString newText, const QModelIndex &existing) const
{
    if (!existing.model()->hasChildren(existing))
        return false;
    if (newText == QStringLiteral("Без группы"))
        return false;
    return newText < existing.data(role).toString();
}
