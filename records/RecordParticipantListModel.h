// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FlatListModel.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The members of the selected recorded conference, as its call-detail record names them.
class RecordParticipantListModel : public FlatListModel
{
    Q_OBJECT
public:
    enum Roles
    {
        JoinTimeRole = 256,
        LeaveTimeRole = 257
    };

    struct RecordParticipant
    {
        QString callerIdNumber;
        QDateTime joinTime;  // invalid when the record does not say
        QDateTime leaveTime; // invalid when the record does not say
    };

    explicit RecordParticipantListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    int listSize() const override { return participantList.size(); }
    void insertDefaultItems(int row, int count) override;
    void eraseItems(int row, int count) override;

    QList<RecordParticipant> participantList;
};
