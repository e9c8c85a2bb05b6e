// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConferenceParticipantsModel.h"

#include "CallControl.h"
#include "ConferenceListModel.h"
#include "DeferredAutoDelete.h"
#include "Globals.h"
#include "XMLConfig.h"

#include <QDebug>

ConferenceParticipantsModel::ConferenceParticipantsModel(QObject *parent) : FlatListModel(parent)
{
    if (esl)
        connect(esl, &ESL2::backgroundJob, this, &ConferenceParticipantsModel::conferenceEvent);
}

int ConferenceParticipantsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ConferenceParticipantsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= participants.size())
        return QVariant();
    const ParticipantItem &p = participants.at(index.row());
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
        return isRecallable(p.state);
    case PstnRole:
        return p.pstn;
    case PrivilegedRole:
        return p.privileged;
    default:
        return QVariant();
    }
}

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
    return setItemData(index, {{role, value}});
}

bool ConferenceParticipantsModel::setItemData(const QModelIndex &index, const QMap<int, QVariant> &values)
{
    if (!index.isValid() || index.row() >= participants.size())
        return false;
    ParticipantItem changed = participants.at(index.row());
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
    if (wasRecallable != isRecallable(changed.state))
        roles << RecallableRole;
    participants[index.row()] = changed;
    emit dataChanged(index, index, roles);
    return true;
}

bool ConferenceParticipantsModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (!FlatListModel::insertRows(row, count, parent))
        return false;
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
    for (int i = 0; i < count; ++i)
        participants.insert(row, ParticipantItem());
}

void ConferenceParticipantsModel::eraseItems(int row, int count)
{
    participants.erase(participants.begin() + row, participants.begin() + row + count);
}

Qt::ItemFlags ConferenceParticipantsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QModelIndex ConferenceParticipantsModel::findRow(int role, const QString &value) const
{
    for (int row = 0; row < participants.size(); ++row) {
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
    for (int row = qMax(from, 0); row < participants.size(); ++row) {
        const ParticipantItem &p = participants.at(row);
        if (p.uri == uri && stateMatches(p.state))
            return index(row, 0);
    }
    return QModelIndex();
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
    conferenceModel->setData(conferenceModel->index(row, 0), -1, ConferenceListModel::NumParticipantsRole);
}

void ConferenceParticipantsModel::conferenceEvent(const ESL2::Event &event)
{
    const QString jobUuid = event.value(QStringLiteral("Job-UUID"));
    // Rows that never had a job carry an empty identifier: a result without one names none of them.
    if (jobUuid.isEmpty())
        return;
    const QModelIndex row = findRow(JobUuidRole, jobUuid);
    if (!row.isValid())
        return;
    const QString body = event.value(QStringLiteral("_body"));
    if (!CallControl::isFailedJob(body))
        return;
    setData(row, ConferenceListModel::failureText(body), Qt::ToolTipRole);
    setData(row, Failed, StateRole);
    // Only while a conference row holds this model (by name the lookup could give another
    // conference's model when a new conference took the name of ours).
    if (config.DisplayFailedCalls > 0 && conferenceModel && conferenceModel->rowHolding(this) >= 0) {
        const QSharedPointer<ConferenceParticipantsModel> self = sharedFromThis();
        if (self)
            new DeferredAutoDelete(config.DisplayFailedCalls * 1000, self, row, this);
    }
}
