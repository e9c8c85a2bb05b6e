// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConferenceParticipantsModel.h"

#include "CallControl.h"
#include "ConferenceListModel.h"
#include "DeferredAutoDelete.h"
#include "Globals.h"
#include "XMLConfig.h"

#include <QDebug>

#include <algorithm>

// The model hears background-job results only when the global event client exists; otherwise
// conferenceEvent is never called and no row is marked failed by a job result.
ConferenceParticipantsModel::ConferenceParticipantsModel(QObject *parent) : FlatListModel(parent)
{
    if (esl)
        connect(esl, &EventSocketClient::backgroundJob, this, &ConferenceParticipantsModel::conferenceEvent);
}

int ConferenceParticipantsModel::columnCount(const QModelIndex &parent) const
{
    // A flat list: the root has the single column, and no row has children.
    return parent.isValid() ? 0 : 1;
}

QVariant ConferenceParticipantsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= participants.size())
        return QVariant();
    const ParticipantItem &p = participants.at(index.row()).item;
    switch (role) {
    case Qt::DisplayRole:
        return p.displayName;
    case Qt::ToolTipRole:
        return p.toolTip;
    case UriRole:
        return p.uri;
    case MemberIdRole:
        return p.memberId;
    case MemberTypeRole:
        return p.memberType;
    case StateRole:
        return p.state;
    case CanSpeakRole:
        return p.canSpeak;
    case TalkingRole:
        return p.talking;
    case CallUuidRole:
        return p.callUuid;
    case JobUuidRole:
        return p.jobUuid;
    case RecallableRole:
        // Recallable is worked out from the state on every read and never stored, so store() has
        // no case for it and a write of this role fails.
        return isRecallable(p.state);
    case PstnRole:
        return p.pstn;
    case PrivilegedRole:
        return p.privileged;
    default:
        return QVariant();
    }
}

// Writes the field behind one role with QVariant's toString, toInt or toBool conversion.
// RecallableRole and any unknown role return false and leave the item alone.
bool ConferenceParticipantsModel::store(ParticipantItem &p, int role, const QVariant &value)
{
    switch (role) {
    case Qt::DisplayRole:
        p.displayName = value.toString();
        return true;
    case Qt::ToolTipRole:
        p.toolTip = value.toString();
        return true;
    case UriRole:
        p.uri = value.toString();
        return true;
    case MemberIdRole:
        p.memberId = value.toString();
        return true;
    case MemberTypeRole:
        p.memberType = value.toString();
        return true;
    case StateRole:
        p.state = value.toInt();
        return true;
    case CanSpeakRole:
        p.canSpeak = value.toBool();
        return true;
    case TalkingRole:
        p.talking = value.toBool();
        return true;
    case CallUuidRole:
        p.callUuid = value.toString();
        return true;
    case JobUuidRole:
        p.jobUuid = value.toString();
        return true;
    case PstnRole:
        p.pstn = value.toBool();
        return true;
    case PrivilegedRole:
        p.privileged = value.toBool();
        return true;
    default:
        return false;
    }
}

bool ConferenceParticipantsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Goes through setItemData so that a single-role write also updates the lookup indexes and
    // adds the recallable notice.
    return setItemData(index, {{role, value}});
}

bool ConferenceParticipantsModel::setItemData(const QModelIndex &index, const QMap<int, QVariant> &values)
{
    if (!index.isValid() || index.row() >= participants.size())
        return false;
    Row &row = participants[index.row()];
    // The copy takes every value first, so a failing role returns before anything is written.
    // reindex also needs the old and new records side by side.
    ParticipantItem changed = row.item;
    const bool wasRecallable = isRecallable(changed.state);
    QVector<int> roles;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!store(changed, it.key(), it.value())) {
            qCritical() << "ConferenceParticipantsModel::setData(): unsupported role" << it.key();
            return false;
        }
        roles << it.key();
    }
    if (roles.isEmpty())
        return true;
    // For example, a Calling (1) row set to Failed (5) turns from not recallable to recallable, so
    // the notice lists StateRole and then RecallableRole.
    if (wasRecallable != isRecallable(changed.state))
        roles << RecallableRole;
    // Must run before the assignment: the old keys have to be removed from the multi-hashes while
    // row.item still holds them.
    reindex(row, &row.item, &changed);
    row.item = changed;
    emit dataChanged(index, index, roles);
    return true;
}

bool ConferenceParticipantsModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (!FlatListModel::insertRows(row, count, parent))
        return false;
    // Writes -1 to the conference row's NumParticipantsRole after the base class changed the rows.
    if (count > 0)
        setNumParticipantsRole();
    return true;
}

bool ConferenceParticipantsModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (!FlatListModel::removeRows(row, count, parent))
        return false;
    // May remove our conference row and with it the last reference to this model: touch nothing after.
    if (count > 0)
        setNumParticipantsRole();
    return true;
}

void ConferenceParticipantsModel::insertDefaultItems(int row, int count)
{
    for (int i = 0; i < count; ++i) {
        participants.insert(row + i, Row());
        Row &added = participants[row + i];
        // Each new row gets its own token holding its address, so handles made for other rows
        // never name it.
        added.life = QSharedPointer<const void *>::create(&added);
        reindex(added, nullptr, &added.item);
    }
    // The numbering runs once for the whole block after all rows are in the list, so it can see
    // both neighbours.
    giveOrder(row, count);
}

void ConferenceParticipantsModel::eraseItems(int row, int count)
{
    for (int i = row; i < row + count; ++i) {
        Row &gone = participants[i];
        // The rows leave every index before they are erased. Erasing drops their tokens, so
        // handles to them expire and rowOf gives -1.
        reindex(gone, &gone.item, nullptr);
    }
    participants.erase(participants.begin() + row, participants.begin() + row + count);
}

// The order values must rise strictly with the row number, because rowNumber relies on that for
// its binary search.
void ConferenceParticipantsModel::giveOrder(int row, int count)
{
    // Appended rows follow the last at a wide step, so that rows put in between find room.
    const qint64 step = qint64(1) << 20;
    const bool hasBefore = row > 0;
    const bool hasAfter = row + count < participants.size();
    qint64 first;
    qint64 gap = step;
    if (!hasAfter) {
        // Appending to an empty list starts at 0. Appending after a row at 5·2^20 gives 6·2^20,
        // 7·2^20, and so on.
        first = hasBefore ? participants.at(row - 1).order + step : 0;
    } else if (!hasBefore) {
        // Two rows put before a first row at 0 get −2·2^20 and −2^20.
        first = participants.at(row + count).order - step * count;
    } else {
        // Neighbours at 0 and 2^20 with one row between give a gap of 2^19. Neighbours at 10 and
        // 11 give 1/2 = 0, so every row is renumbered.
        gap = (participants.at(row + count).order - participants.at(row - 1).order) / (count + 1);
        first = participants.at(row - 1).order + gap;
    }
    if (gap > 0) {
        for (int i = 0; i < count; ++i)
            participants[row + i].order = first + gap * i;
        return;
    }
    // No room left between the neighbours: number every row afresh (the order stays the same).
    for (int i = 0; i < participants.size(); ++i)
        participants[i].order = step * i;
}

int ConferenceParticipantsModel::rowNumber(const Row *row) const
{
    // Finds the first row whose order is not below this row's order. The address comparison
    // rejects a row pointer that is no longer in the list at that order.
    const auto it = std::lower_bound(participants.cbegin(), participants.cend(), row->order,
                                     [](const Row &r, qint64 order) { return r.order < order; });
    if (it == participants.cend() || &*it != row)
        return -1;
    return int(it - participants.cbegin());
}

void ConferenceParticipantsModel::indexRow(RowIndex &index, const QString &key, Row *row)
{
    // Empty keys are never stored, so rows without a member id, address or job share no bucket;
    // lookups by an empty value scan the rows instead.
    if (!key.isEmpty())
        index.insert(key, row);
}

void ConferenceParticipantsModel::unindexRow(RowIndex &index, const QString &key, Row *row)
{
    if (!key.isEmpty())
        index.remove(key, row);
}

void ConferenceParticipantsModel::reindex(Row &row, const ParticipantItem *before,
                                          const ParticipantItem *after)
{
    // An empty record stands in for an absent one, so insertion indexes every non-empty key and
    // removal unindexes them all.
    static const ParticipantItem none;
    const ParticipantItem &was = before ? *before : none;
    const ParticipantItem &is = after ? *after : none;
    const struct
    {
        RowIndex &index;
        const QString &was;
        const QString &is;
    } fields[] = {{byMemberId, was.memberId, is.memberId},
                  {byUri, was.uri, is.uri},
                  {byCallUuid, was.callUuid, is.callUuid},
                  {byJobUuid, was.jobUuid, is.jobUuid}};
    for (const auto &field : fields) {
        // Unchanged keys are skipped, so an update that leaves the identifiers alone does not
        // touch the hashes.
        if (field.was == field.is)
            continue;
        unindexRow(field.index, field.was, &row);
        indexRow(field.index, field.is, &row);
    }
    // A row is counted only while it is InConference and not privileged. Any change across that
    // line adds or removes its single entry under the empty key.
    const bool wasCounted = before && countsAsNonPrivileged(*before);
    const bool isCounted = after && countsAsNonPrivileged(*after);
    if (wasCounted && !isCounted)
        nonPrivilegedMembers.remove(QString(), &row);
    else if (isCounted && !wasCounted)
        nonPrivilegedMembers.insert(QString(), &row);
    // A failed or departed row taken back into use: removals scheduled for its earlier call are void.
    if (before && after && isRemovable(before->state) && !isRemovable(after->state))
        row.life = QSharedPointer<const void *>::create(&row);
}

Qt::ItemFlags ConferenceParticipantsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Not editable: values change only through setData calls from code.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

const ConferenceParticipantsModel::RowIndex *ConferenceParticipantsModel::indexFor(int role) const
{
    // Only these four roles have an index; for any other role findRow scans the rows.
    switch (role) {
    case MemberIdRole:
        return &byMemberId;
    case UriRole:
        return &byUri;
    case CallUuidRole:
        return &byCallUuid;
    case JobUuidRole:
        return &byJobUuid;
    default:
        return nullptr;
    }
}

QModelIndex
ConferenceParticipantsModel::firstOf(RowIndex::const_iterator it, RowIndex::const_iterator end, int from,
                                     const std::function<bool(const ParticipantItem &)> &matches) const
{
    // Candidates come out of the hash in no useful order, so the loop keeps the one with the
    // lowest order at or after row `from`. For example, matches at rows 1, 4 and 7 with from = 3
    // give row 4.
    from = qMax(from, 0);
    if (from >= participants.size())
        return QModelIndex();
    const qint64 fromOrder = participants.at(from).order;
    const Row *first = nullptr;
    for (; it != end; ++it) {
        const Row *row = it.value();
        if (row->order >= fromOrder && (!first || row->order < first->order) && matches(row->item))
            first = row;
    }
    return first ? index(rowNumber(first), 0) : QModelIndex();
}

QModelIndex ConferenceParticipantsModel::findRow(int role, const QString &value, int from) const
{
    const RowIndex *rows = indexFor(role);
    if (rows && !value.isEmpty()) {
        const auto all = [](const ParticipantItem &) { return true; };
        const auto same = rows->equal_range(value);
        return firstOf(same.first, same.second, from, all);
    }
    // The fallback compares the role's data as text, so a StateRole search compares the state
    // number as a string. An empty value on an indexed role ends up here too and finds the rows
    // whose field is empty.
    for (int row = qMax(from, 0); row < participants.size(); ++row) {
        const QModelIndex idx = index(row, 0);
        if (idx.data(role).toString() == value)
            return idx;
    }
    return QModelIndex();
}

QModelIndex ConferenceParticipantsModel::findMember(const QString &uri,
                                                    const std::function<bool(int)> &stateMatches,
                                                    int from) const
{
    // Empty addresses are not indexed, so an empty uri is matched by scanning.
    if (!uri.isEmpty()) {
        const auto same = byUri.equal_range(uri);
        return firstOf(same.first, same.second, from,
                       [&](const ParticipantItem &p) { return stateMatches(p.state); });
    }
    for (int row = qMax(from, 0); row < participants.size(); ++row) {
        const ParticipantItem &p = participants.at(row).item;
        if (p.uri == uri && stateMatches(p.state))
            return index(row, 0);
    }
    return QModelIndex();
}

QModelIndex ConferenceParticipantsModel::firstNonPrivilegedMember() const
{
    return firstOf(nonPrivilegedMembers.constBegin(), nonPrivilegedMembers.constEnd(), 0,
                   [](const ParticipantItem &) { return true; });
}

ConferenceParticipantsModel::RowHandle ConferenceParticipantsModel::rowHandle(const QModelIndex &index) const
{
    RowHandle handle;
    // An index that is not a row leaves the handle empty, and rowOf then gives -1.
    if (isRow(index))
        handle.life = participants.at(index.row()).life;
    return handle;
}

int ConferenceParticipantsModel::rowOf(const RowHandle &handle) const
{
    const QSharedPointer<const void *> life = handle.life.toStrongRef();
    // The token holds the row's address, so a live token leads to the row and its number.
    return life ? rowNumber(static_cast<const Row *>(*life)) : -1;
}

QModelIndex ConferenceParticipantsModel::participantIndex(const QString &memberId) const
{
    const QModelIndex idx = findRow(MemberIdRole, memberId);
    if (!idx.isValid())
        qWarning().noquote()
            << "ConferenceParticipantsModel::participantIndex(): access to nonexistent member" << memberId;
    return idx;
}

void ConferenceParticipantsModel::setNumParticipantsRole()
{
    if (!conferenceModel)
        return;
    // The row that holds this very model: once that row is gone, another conference may carry the
    // same name, and it is none of this model's business.
    const int row = conferenceModel->rowHolding(this);
    if (row < 0) {
        qCritical().noquote() << "ConferenceParticipantsModel::removeRows(): conference" << confName
                              << "not found";
        return;
    }
    // A conference row that is not found only logs an error, and the count is left as it was.
    conferenceModel->setData(conferenceModel->index(row, 0), -1, ConferenceListModel::NumParticipantsRole);
}

void ConferenceParticipantsModel::conferenceEvent(const EventSocketClient::Event &event)
{
    const QString jobUuid = event.value(QStringLiteral("Job-UUID"));
    // Rows that never had a job carry an empty identifier: a result without one names none of them.
    if (jobUuid.isEmpty())
        return;
    // If several rows share the job identifier, the one with the lowest row order is taken.
    const QModelIndex row = findRow(JobUuidRole, jobUuid);
    if (!row.isValid())
        return;
    const QString body = event.value(QStringLiteral("_body"));
    if (!CallControl::isFailedJob(body))
        return;
    // The tooltip is written before the state, and each write sends its own change notice.
    setData(row, ConferenceListModel::failureText(body), Qt::ToolTipRole);
    setData(row, Failed, StateRole);
    // Only while a conference row holds this model (by name the lookup could give another
    // conference's model when a new conference took the name of ours).
    if (config.DisplayFailedCalls > 0 && conferenceModel && conferenceModel->rowHolding(this) >= 0) {
        // This is null when no QSharedPointer owns the model; in that case no removal is scheduled
        // and the failed row stays.
        const QSharedPointer<ConferenceParticipantsModel> self = sharedFromThis();
        if (self)
            new DeferredAutoDelete(config.DisplayFailedCalls * 1000, self, row, this);
    }
}
