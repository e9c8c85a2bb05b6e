// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordParticipantListModel.h"

RecordParticipantListModel::RecordParticipantListModel(QObject *parent) : QAbstractItemModel(parent) {}

QModelIndex RecordParticipantListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex RecordParticipantListModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int RecordParticipantListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : participantList.size();
}

int RecordParticipantListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant RecordParticipantListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const RecordParticipant &p = participantList.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return p.callerIdNumber;
    case JoinTimeRole:
        return p.joinTime.isValid() ? QVariant(p.joinTime) : QVariant();
    case LeaveTimeRole:
        return p.leaveTime.isValid() ? QVariant(p.leaveTime) : QVariant();
    default:
        return QVariant();
    }
}

bool RecordParticipantListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    RecordParticipant &p = participantList[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        p.callerIdNumber = value.toString();
        break;
    case JoinTimeRole:
        p.joinTime = value.toDateTime();
        break;
    case LeaveTimeRole:
        p.leaveTime = value.toDateTime();
        break;
    default:
        return false;
    }
    emit dataChanged(index, index, {role});
    return true;
}

QVariant RecordParticipantListModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

bool RecordParticipantListModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (count == 0)
        return true;
    if (parent.isValid() || count < 0 || row < 0 || row > participantList.size())
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i)
        participantList.insert(row, RecordParticipant());
    endInsertRows();
    return true;
}

bool RecordParticipantListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (count == 0)
        return true;
    if (parent.isValid() || count < 0 || row < 0 || row + count > participantList.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    participantList.erase(participantList.begin() + row, participantList.begin() + row + count);
    endRemoveRows();
    return true;
}

Qt::ItemFlags RecordParticipantListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
