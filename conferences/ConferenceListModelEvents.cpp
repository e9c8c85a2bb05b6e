// SPDX-License-Identifier: GPL-3.0-or-later
// The conference list: the server's conference events (conferences created and destroyed, members
// added, gone, talking, muted), and the rows of calls placed from the console, announced by a
// placeholder member before the server places them.
#include "ConferenceListModel.h"

#include "CallControl.h"
#include "ConferenceMembers.h"
#include "ConferenceParticipantsModel.h"
#include "DeferredAutoDelete.h"
#include "Globals.h"
#include "XMLConfig.h"

#include <QDebug>

using namespace ConferenceMembers;

namespace {

// Whether this call of this address has been announced already.
bool isAnnounced(const Members &model, const QString &uri, const QString &callUuid)
{
    // This walks every row carrying the call id, because calls that failed early can share one id
    // and only the address tells them apart.
    for (QModelIndex member = model.findRow(Members::CallUuidRole, callUuid); member.isValid();
         member = model.findRow(Members::CallUuidRole, callUuid, member.row() + 1)) {
        if (member.data(Members::UriRole).toString() == uri)
            return true;
    }
    return false;
}

// The row in the conference of the member with this id, when it is this address's.
QModelIndex listedRow(const Members &model, const QString &memberId, const QString &uri)
{
    // Only the first row with the member id is checked, and it counts only when it is in the
    // conference and belongs to the same address.
    const QModelIndex row = model.findRow(Members::MemberIdRole, memberId);
    if (row.isValid() && isInConference(row.data(Members::StateRole).toInt()) &&
        row.data(Members::UriRole).toString() == uri)
        return row;
    return QModelIndex();
}
} // namespace

void ConferenceListModel::conferenceEvent(const EventSocketClient::Event &event)
{
    // A notify alert turns every Calling row of that user, in every conference, into Ringing.
    if (event.value(QStringLiteral("Event-Subclass")) == QLatin1String("alert::notify")) {
        const QString uri = event.value(QStringLiteral("User-Name"));
        const auto calling = [](int state) { return state == Members::Calling; };
        for (const ConferenceItem &item : qAsConst(conferenceRows)) {
            Members &model = *item.memberModel;
            for (QModelIndex member = model.findMember(uri, calling); member.isValid();
                 member = model.findMember(uri, calling, member.row() + 1))
                model.setData(member, Members::Ringing, Members::StateRole);
        }
        return;
    }

    const QString action = event.value(QStringLiteral("Action"));
    const QString conference = event.value(QStringLiteral("Conference-Name"));
    // Events without a conference name are dropped, since no row could be found for them.
    if (conference.isEmpty()) {
        qWarning() << "conferenceEvent(): no 'Conference-Name' field";
        return;
    }
    if (action == QLatin1String("conference-create")) {
        // A created conference that is not yet listed is appended. Either way it is then marked
        // active.
        int row = rowOf(conference);
        if (row < 0) {
            row = conferenceRows.size();
            if (!insertRow(row)) {
                qCritical().noquote()
                    << "ConferenceListModel::conferenceEvent(): cannot insert conference" << conference;
                return;
            }
            setData(index(row, 0), conference, Qt::DisplayRole);
        }
        setData(index(row, 0), true, ActiveRole);
    } else if (action == QLatin1String("conference-destroy")) {
        const int row = rowOf(conference);
        if (row < 0) {
            qWarning().noquote()
                << "conferenceEvent(): received conference-destroy event for nonexistent conference"
                << conference;
            return;
        }
        // Clears the non-privileged mark with it, in the same change notice.
        setData(index(row, 0), false, ActiveRole);
    } else if (action == QLatin1String("add-member")) {
        addMember(event, conference);
    } else if (action == QLatin1String("del-member")) {
        delMember(event, conference);
    } else if (action == QLatin1String("start-talking") || action == QLatin1String("stop-talking")) {
        setMemberFlags(event, conference, {{Members::TalkingRole, action == QLatin1String("start-talking")}});
    } else if (action == QLatin1String("mute-member")) {
        // The server stops a muted member's talking without a stop-talking event.
        setMemberFlags(event, conference,
                       {{Members::CanSpeakRole, false},
                        {Members::TalkingRole, isTrue(event.value(QStringLiteral("Talking")))}});
    } else if (action == QLatin1String("unmute-member")) {
        setMemberFlags(event, conference, {{Members::CanSpeakRole, true}});
    }
}

void ConferenceListModel::setMemberFlags(const EventSocketClient::Event &event, const QString &conference,
                                         const QMap<int, QVariant> &values)
{
    // An unknown conference or member id makes the flag change a no-op.
    const QSharedPointer<ConferenceParticipantsModel> model = getParticipantsModel(conference);
    if (!model)
        return;
    const QModelIndex row = model->participantIndex(event.value(QStringLiteral("Member-ID")));
    if (row.isValid())
        model->setItemData(row, values);
}

void ConferenceListModel::addMember(const EventSocketClient::Event &event, const QString &conference)
{
    // Ghost members never get a row.
    if (isTrue(event.value(QStringLiteral("Member-Ghost"))))
        return;
    const QSharedPointer<ConferenceParticipantsModel> model = getParticipantsModel(conference);
    if (!model)
        return;
    // The presence id is preferred as the address, with the caller number as fallback.
    QString uri = event.value(QStringLiteral("Channel-Presence-ID"));
    if (uri.isEmpty())
        uri = event.value(QStringLiteral("Caller-Caller-ID-Number"));
    // The gateway prefix is stripped in place, and the result tells whether the member came in
    // through the telephone network.
    const bool pstn = stripGatewayPrefix(uri);
    const QString memberId = event.value(QStringLiteral("Member-ID"));
    const QString callUuid = event.value(QStringLiteral("Channel-Call-UUID"));
    // A placeholder is the server's announcement of a console call, marked by the virtual member
    // id.
    const bool placeholder = memberId == kVirtual;

    // Only a real, non-telephone member with the dispatcher's own address records the dispatcher
    // as present.
    if (!pstn && uri == dispatcherUri && !placeholder)
        enterDispatcher(conference);

    // An empty identifier would match every planned row, which has none yet. Calls that failed before
    // the server placed them share their failure text: the address tells them apart.
    if (placeholder && !callUuid.isEmpty() && isAnnounced(*model, uri, callUuid)) {
        qDebug().noquote() << "ConferenceListModel::conferenceEvent(): participant with callUUID" << callUuid
                           << "already in conference. Ignoring event.";
        return;
    }

    // A member whose event follows a conference list that showed it already keeps the listed row;
    // otherwise a row of this address not in the conference (a call on its way, a recall) is reused.
    QPersistentModelIndex row = placeholder ? QModelIndex() : listedRow(*model, memberId, uri);
    // The fallback reuses any row of this address that is not in the conference; without one, a
    // row is appended.
    if (!row.isValid())
        row = model->findMember(uri, [](int state) { return !isInConference(state); });
    if (!row.isValid()) {
        const int newRow = model->rowCount();
        if (!model->insertRow(newRow)) {
            qCritical()
                << "ConferenceListModel::conferenceEvent(): cannot create conference participant item";
            return;
        }
        row = model->index(newRow, 0);
    }
    // Everything the event says goes into one change of the row; only a signal that the window
    // handles in between (and which must see the row before its new state) splits it in two.
    QMap<int, QVariant> values{{Members::UriRole, uri},
                               {Members::MemberIdRole, memberId},
                               {Qt::DisplayRole, displayNameOf(uri)},
                               {Members::MemberTypeRole, event.value(QStringLiteral("Member-Type"))},
                               {Members::PstnRole, pstn},
                               {Members::CallUuidRole, callUuid},
                               {Members::CanSpeakRole, isTrue(event.value(QStringLiteral("Speak")))},
                               {Members::TalkingRole, isTrue(event.value(QStringLiteral("Talking")))}};
    // This writes what has been gathered so far and empties the map, so the final setItemData
    // carries only what is added afterwards.
    const auto writeBeforeSignal = [&] {
        model->setItemData(row, values);
        values.clear();
    };

    int newState = Members::InConference;
    if (placeholder) {
        newState = Members::Calling;
        const QString jobUuid = event.value(QStringLiteral("Member-Job-UUID"));
        QString failure;
        // A failure is looked for in the call id first, then in the job id, and last in a
        // background result already recorded. The job id is stored on the row only in that last
        // case.
        if (CallControl::isCallFailure(callUuid)) {
            failure = callUuid;
        } else if (CallControl::isCallFailure(jobUuid)) {
            failure = jobUuid;
        } else {
            const auto known = jobResults.constFind(jobUuid);
            if (known != jobResults.constEnd() && !known->error.isEmpty())
                failure = known->error;
            values.insert(Members::JobUuidRole, jobUuid);
        }
        if (!failure.isEmpty()) {
            values.insert(Qt::ToolTipRole, failure);
            newState = Members::Failed;
        }
        // For the dispatcher's own failed call, the row is written before the signal so that
        // handlers see it. Otherwise the job is recorded with its conference and address, and this
        // replaces any earlier entry for the job.
        if (newState == Members::Failed && uri == dispatcherUri) {
            writeBeforeSignal();
            emit dispatcherCallError(conference, failure);
        } else {
            jobResults.insert(jobUuid, JobResult(conference, uri, QString()));
        }
    } else {
        // Telephone-network members are never privileged. Any plain member sets the conference's
        // mark.
        const bool privileged = !pstn && isPrivilegedUser(uri);
        if (!privileged) {
            const int confRow = rowOf(conference);
            if (confRow < 0)
                qWarning().noquote()
                    << "conferenceEvent(): received add-member event for nonexistent conference"
                    << conference;
            else
                setData(index(confRow, 0), true, HasNonPrivilegedRole);
        }
        values.insert(Members::PrivilegedRole, privileged);
        // Only entries into the primary conference are signalled, and the row is written first.
        if (conference == primaryConferenceId) {
            writeBeforeSignal();
            emit userEnteredConference(conference, uri);
        }
    }
    // The state is written last, in the same change as anything not yet written.
    values.insert(Members::StateRole, newState);
    model->setItemData(row, values);
    // Failed calls disappear after DisplayFailedCalls seconds; zero or less keeps them.
    if (Members::isFailedState(newState) && config.DisplayFailedCalls > 0)
        scheduleRemoval(config.DisplayFailedCalls, model, row);
}

void ConferenceListModel::delMember(const EventSocketClient::Event &event, const QString &conference)
{
    const QSharedPointer<ConferenceParticipantsModel> model = getParticipantsModel(conference);
    if (!model)
        return;
    // An unknown member id is ignored.
    const QModelIndex row = model->participantIndex(event.value(QStringLiteral("Member-ID")));
    if (!row.isValid())
        return;
    const QString uri = row.data(Members::UriRole).toString();
    // The row stays, marked Left, and is removed later only when DisplayDisconnected is positive.
    model->setData(row, Members::Left, Members::StateRole);
    if (config.DisplayDisconnected > 0)
        scheduleRemoval(config.DisplayDisconnected, model, row);
    emit userLeftConference(conference, uri);
    // The dispatcher leaves a conference only when no in-conference row of his address remains
    // there. erase returns 0 when he was never recorded, and then no signal goes out.
    if (uri != dispatcherUri || model->findMember(uri, isInConference).isValid())
        return;
    if (dispatcherConferences.erase(conference))
        emit dispatcherLeftConference(conference);
}

void ConferenceListModel::scheduleRemoval(int seconds,
                                          const QSharedPointer<ConferenceParticipantsModel> &model,
                                          const QModelIndex &row)
{
    // An invalid row schedules nothing. The delay goes in milliseconds, so 5 seconds becomes 5000.
    if (row.isValid())
        new DeferredAutoDelete(seconds * 1000, model, row, this);
}
