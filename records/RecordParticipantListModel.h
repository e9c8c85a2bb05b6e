// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractItemModel>
#include <QDateTime>
#include <QList>
#include <QString>

// The members of the selected recorded conference, as its call-detail record names them.
class RecordParticipantListModel : public QAbstractItemModel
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

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<RecordParticipant> participantList;
};
