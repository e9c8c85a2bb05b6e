// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractItemModel>

// The item-model side of a flat, one-column list whose rows the subclass keeps in a list of its own.
class FlatListModel : public QAbstractItemModel
{
public:
    using QAbstractItemModel::QAbstractItemModel;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Rows with default fields; a count of 0 succeeds and announces nothing.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

protected:
    virtual int listSize() const = 0;
    virtual void insertDefaultItems(int row, int count) = 0;
    virtual void eraseItems(int row, int count) = 0;

    // A valid index of one of this model's rows. Silent: any index may be asked about.
    bool isRow(const QModelIndex &index) const;
};
