// SPDX-License-Identifier: GPL-3.0-or-later
#include "FlatListModel.h"

// hasIndex rejects rows or columns outside rowCount and columnCount, and any valid parent. Every
// index made here is therefore top-level and carries no internal pointer.
QModelIndex FlatListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column);
}

bool FlatListModel::isRow(const QModelIndex &index) const
{
    // What checkIndex(IndexIsValid | ParentIsInvalid) checks, without its warning line.
    return index.isValid() && index.model() == this && !index.parent().isValid() &&
           index.row() < listSize() && index.column() < columnCount();
}

QModelIndex FlatListModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int FlatListModel::rowCount(const QModelIndex &parent) const
{
    // Rows exist only at the top level, so asking for the children of any row gives 0 and views
    // never expand a row.
    return parent.isValid() ? 0 : listSize();
}

int FlatListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant FlatListModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

bool FlatListModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (count == 0)
        return true;
    // Inserting at row == listSize() appends. For example, with three rows, insertRows(3, 2)
    // announces rows 3 to 4.
    if (parent.isValid() || count < 0 || row < 0 || row > listSize())
        return false;
    // The subclass changes its list only between begin and end, so attached views and proxies see
    // the row count before and after the change and never in between.
    beginInsertRows(QModelIndex(), row, row + count - 1);
    insertDefaultItems(row, count);
    endInsertRows();
    return true;
}

bool FlatListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (count == 0)
        return true;
    // The removed range must lie inside the list. With three rows, removeRows(1, 2) removes rows 1
    // to 2, while removeRows(2, 2) fails and removes nothing.
    if (parent.isValid() || count < 0 || row < 0 || row + count > listSize())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    eraseItems(row, count);
    endRemoveRows();
    return true;
}
