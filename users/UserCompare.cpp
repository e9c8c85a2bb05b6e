// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserCompare.h"

#include <QAbstractItemModel>

bool UserCompare::operator()(QString newText, const QModelIndex &existing) const
{
    if (existing.model()->hasChildren(existing))
        return true;
    return newText < existing.data(role).toString();
}
