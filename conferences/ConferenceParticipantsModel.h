// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EventSocketClient.h"
#include "FlatListModel.h"

#include <QEnableSharedFromThis>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QWeakPointer>

#include <functional>

// The members of one conference: planned, being called, ringing, in the conference, failed or gone.
class ConferenceParticipantsModel : public FlatListModel,
                                    public QEnableSharedFromThis<ConferenceParticipantsModel>
{
    Q_OBJECT
public:
    enum ParticipantState
    {
        Planned = 0,
        Calling = 1,
        Ringing = 2,
        InConference = 3,
        Failed = 5,
        Left = 6
    };
    enum Roles
    {
        UriRole = Qt::UserRole,
        MemberIdRole,
        MemberTypeRole,
        StateRole,
        CanSpeakRole,
        TalkingRole,
        CallUuidRole,
        JobUuidRole,
        RecallableRole,
        PstnRole,
        PrivilegedRole
    };

    struct ParticipantItem
    {
        int state = InConference;
        QString uri;
        QString memberId;
        QString displayName;
        QString memberType;
        bool canSpeak = true;
        bool talking = false;
        QString toolTip;
        QString callUuid;
        QString jobUuid;
        bool pstn = false;
        bool privileged = false;
    };

    explicit ConferenceParticipantsModel(QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Writes several fields of one row and reports them in one change notice (the roles in ascending
    // order, then the recallable role when the state change flips it). An unsupported role refuses
    // the whole update.
    bool setItemData(const QModelIndex &index, const QMap<int, QVariant> &roles) override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QModelIndex participantIndex(const QString &memberId) const;
    // First row from `from` on whose data for `role` equals `value` exactly (as text), or an invalid
    // index.
    QModelIndex findRow(int role, const QString &value, int from = 0) const;
    // First row from `from` on with this address whose state `stateMatches`; an invalid index when none.
    QModelIndex findMember(const QString &uri, const std::function<bool(int state)> &stateMatches,
                           int from = 0) const;
    // First row of a member in the conference who is not privileged; an invalid index when none.
    QModelIndex firstNonPrivilegedMember() const;

    // Names one row for as long as it keeps its place in the model: until it is removed, or until a
    // failed or departed row is taken back into use (a recall, a member who comes back), after which
    // the row counts as another one. Cheap to hold in any number, unlike a persistent index.
    class RowHandle
    {
        friend class ConferenceParticipantsModel;
        QWeakPointer<const void *> life;
    };
    RowHandle rowHandle(const QModelIndex &index) const;
    // The row a handle names, or -1 when it names none any more.
    int rowOf(const RowHandle &handle) const;
    void setNumParticipantsRole();
    QString conferenceName() const { return confName; }
    void setConferenceName(const QString &name) { confName = name; }

    // States counted as failed (4 is never assigned but still accepted).
    static bool isFailedState(int state) { return state == 4 || state == Failed; }
    static bool isRecallable(int state)
    {
        return state != Calling && state != Ringing && state != InConference;
    }

public slots:
    // Background-job results of the server.
    void conferenceEvent(const EventSocketClient::Event &event);

protected:
    int listSize() const override { return participants.size(); }
    void insertDefaultItems(int row, int count) override;
    void eraseItems(int row, int count) override;

private:
    // One row: its record, its place in the row order (increasing with the row number, so that a row
    // found through an index gets its number by a binary search) and the token of its handles.
    struct Row
    {
        ParticipantItem item;
        qint64 order = 0;
        QSharedPointer<const void *> life; // points at this row
    };
    // Rows by the text of one field that lookups compare; empty texts are not kept.
    using RowIndex = QMultiHash<QString, Row *>;

    // Stores one settable field; false for a role that is not one.
    static bool store(ParticipantItem &item, int role, const QVariant &value);
    static bool isRemovable(int state) { return isFailedState(state) || state == Left; }
    static bool countsAsNonPrivileged(const ParticipantItem &item)
    {
        return item.state == InConference && !item.privileged;
    }
    const RowIndex *indexFor(int role) const;
    int rowNumber(const Row *row) const;
    // The first row from `from` on among these, in row order, that `matches`.
    QModelIndex firstOf(RowIndex::const_iterator it, RowIndex::const_iterator end, int from,
                        const std::function<bool(const ParticipantItem &)> &matches) const;
    static void indexRow(RowIndex &index, const QString &key, Row *row);
    static void unindexRow(RowIndex &index, const QString &key, Row *row);
    // Brings the indexes up to date for a row whose record changes from `before` to `after` (none:
    // the row is being inserted or removed).
    void reindex(Row &row, const ParticipantItem *before, const ParticipantItem *after);
    void giveOrder(int row, int count);

    QString confName;
    QList<Row> participants;
    RowIndex byMemberId;
    RowIndex byUri;
    RowIndex byCallUuid;
    RowIndex byJobUuid;
    RowIndex nonPrivilegedMembers; // keyed by the empty text: the rows counted by the predicate above
};
