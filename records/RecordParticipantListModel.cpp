// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordParticipantListModel.h"

RecordParticipantListModel::RecordParticipantListModel(QObject *parent) : FlatListModel(parent) {}

QVariant RecordParticipantListModel::data(const QModelIndex &index, int role) const
{
    // Indexes that are not a row of this list answer an invalid QVariant.
    if (!isRow(index))
        return QVariant();
    const RecordParticipant &p = participantList.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return p.callerIdNumber;
    case JoinTimeRole:
        // An unknown time answers a null QVariant, so a view shows nothing rather than an invalid
        // date.
        return p.joinTime.isValid() ? QVariant(p.joinTime) : QVariant();
    case LeaveTimeRole:
        return p.leaveTime.isValid() ? QVariant(p.leaveTime) : QVariant();
    default:
        return QVariant();
    }
}

bool RecordParticipantListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isRow(index))
        return false;
    RecordParticipant &p = participantList[index.row()];
    switch (role) {
    // The number is written under DisplayRole; the default EditRole falls to the default case and
    // is refused.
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
    // Only the role that was written is reported as changed.
    emit dataChanged(index, index, {role});
    return true;
}

void RecordParticipantListModel::insertDefaultItems(int row, int count)
{
    // Every inserted item is a default, so inserting repeatedly at the same row gives count blank
    // rows from row on.
    for (int i = 0; i < count; ++i)
        participantList.insert(row, RecordParticipant());
}

void RecordParticipantListModel::eraseItems(int row, int count)
{
    // Removes the half-open range [row, row + count), which must lie inside the list.
    participantList.erase(participantList.begin() + row, participantList.begin() + row + count);
}

Qt::ItemFlags RecordParticipantListModel::flags(const QModelIndex &index) const
{
    if (!isRow(index))
        return Qt::NoItemFlags;
    // Without ItemIsEditable, views cannot start editing these rows.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
