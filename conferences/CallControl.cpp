// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallControl.h"

#include "EslRequest.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "ServerCommand.h"

#include <QDebug>
#include <QUuid>

namespace {

const QString failurePrefix = QStringLiteral("Ошибка вызова: ");
// The name space of the loud-alarm legs' identifiers (a name-based UUID of the call identifier).
const QUuid alarmLegSpace(QStringLiteral("{6f1c2a9e-4b7d-4e21-9c3a-0d8e7f6a5b41}"));
const QString jobPrefix = QStringLiteral("+OK Job-UUID: ");

// The announcement of a placeholder member, line by line after "sendevent": %1 the conference, %2 the
// member's presence, %3 the call identifier, %4 the job identifier.
const struct
{
    const char *header;
    const char *value;
} announcementLines[] = {
    // clang-format off
    {"Event-Name", "CUSTOM"},
    {"Event-Subclass", "conference::maintenance"},
    {"Conference-Name", "%1"},
    {"Action", "add-member"},
    {"Channel-Presence-ID", "%2"},
    {"Member-ID", "virtual"},
    {"Member-Type", "member"},
    {"Channel-Call-UUID", "%3"},
    {"Member-Job-UUID", "%4"},
    // clang-format on
};

QList<ServerCommand::Value> announcementValues(const CallControl::Call &call, const QString &callUuid,
                                               const QString &jobUuid)
{
    return {{ServerCommand::ConferenceName, call.conference},
            {ServerCommand::Address, call.presence()},
            {ServerCommand::HeaderValue, callUuid},
            {ServerCommand::HeaderValue, jobUuid}};
}

// Sends a command whose reply nobody reads, with the command as the dispatcher gave it; false when
// it was refused or there is no client.
bool sendUnanswered(const QString &text, const DispatcherCommand &given)
{
    if (text.isNull())
        return false;
    if (!esl) {
        qWarning().noquote() << "CallControl: no event-socket client for" << text.trimmed();
        return false;
    }
    esl->sendRequest(text, nullptr, "", given.toContext());
    return true;
}

} // namespace

QString CallControl::Call::presence() const
{
    return pstn ? gateway + QLatin1Char(':') + number : number;
}

QString CallControl::callFailure(const QString &reason)
{
    QString text = reason;
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return failurePrefix + text;
}

bool CallControl::isCallFailure(const QString &identifier)
{
    return identifier.contains(QLatin1String("-ERR")) || identifier.startsWith(failurePrefix);
}

bool CallControl::isFailedJob(const QString &body)
{
    return body.contains(QLatin1String("-ERR")) || !body.startsWith(QLatin1String("+OK"));
}

QString CallControl::createUuidRequest()
{
    return QStringLiteral("api create_uuid\n\n");
}

CallControl::Reply CallControl::createUuidReply(const QString &reply)
{
    if (reply.isEmpty())
        return Reply::None;
    if (reply.contains(QLatin1String("-ERR")))
        return Reply::Refused;
    // The identifier is used as the server printed it: a bare UUID, no line feed.
    return ServerCommand::isSafe(ServerCommand::CallId, reply) ? Reply::Accepted : Reply::Unusable;
}

QString CallControl::originateRequest(const Call &call)
{
    const QString timeout = QString::number(call.timeout);
    if (call.pstn)
        return ServerCommand::compose(
            "CallControl::originate",
            QStringLiteral("bgapi originate {originate_timeout=%1,origination_caller_id_name='%2',"
                           "origination_caller_id_number=%3,origination_callee_id_number=%4:%5}"
                           "[origination_uuid=%9]loopback/%6/%7/XML %8 XML conference\n\n"),
            {{ServerCommand::Number, timeout},
             {ServerCommand::ConferenceName, call.conference},
             {ServerCommand::ConferenceName, call.conference},
             {ServerCommand::Gateway, call.gateway},
             {ServerCommand::Address, call.number},
             {ServerCommand::Address, call.number},
             {ServerCommand::Gateway, call.gateway},
             {ServerCommand::ConferenceName, call.conference},
             {ServerCommand::CallId, call.callUuid}});
    // The subscriber's device, and after the delay the loud-alarm dial plan under an identifier of
    // the console's own, so that a hang-up can end that leg before it starts.
    return ServerCommand::compose(
        "CallControl::originate",
        QStringLiteral(
            "bgapi originate {originate_timeout=%1,origination_caller_id_name='%2',"
            "origination_caller_id_number=%2}[api_hangup_hook='originate loopback/%3/answered 0',"
            "origination_uuid=%5]user/%3,[leg_delay_start=%4,origination_uuid=%6]loopback/%3/alarm "
            "%2 XML conference\n\n"),
        {{ServerCommand::Number, timeout},
         {ServerCommand::ConferenceName, call.conference},
         {ServerCommand::Address, call.number},
         {ServerCommand::Number, QString::number(call.alarmDelay)},
         {ServerCommand::CallId, call.callUuid},
         {ServerCommand::CallId, call.alarmUuid()}});
}

CallControl::Reply CallControl::originateReply(const QString &reply, QString *jobUuid)
{
    if (reply.isEmpty())
        return Reply::None;
    if (reply.contains(QLatin1String("-ERR")))
        return Reply::Refused;
    *jobUuid = reply.startsWith(jobPrefix) ? reply.mid(jobPrefix.size()) : reply;
    return Reply::Accepted;
}

QString CallControl::announcementRequest(const Call &call, const QString &callUuid, const QString &jobUuid)
{
    QString pattern = QStringLiteral("sendevent\n");
    for (const auto &line : announcementLines)
        pattern +=
            QLatin1String(line.header) + QStringLiteral(": ") + QLatin1String(line.value) + QLatin1Char('\n');
    return ServerCommand::compose("CallControl::announce", pattern + QLatin1Char('\n'),
                                  announcementValues(call, callUuid, jobUuid));
}

EventSocketClient::Event CallControl::announcementEvent(const Call &call, const QString &callUuid,
                                                        const QString &jobUuid)
{
    const QList<ServerCommand::Value> values = announcementValues(call, callUuid, jobUuid);
    EventSocketClient::Event event;
    for (const auto &line : announcementLines) {
        QString value = QLatin1String(line.value);
        if (value.startsWith(QLatin1Char('%')))
            value = values.value(value.mid(1).toInt() - 1).text;
        // The server keeps no header whose value is empty.
        if (!value.isEmpty())
            event.insert(QLatin1String(line.header), value);
    }
    return event;
}

bool CallControl::isPlaceable(const Call &call)
{
    // Composed with a well-formed identifier in the place of the one the server will give.
    Call probe = call;
    probe.callUuid = QStringLiteral("00000000-0000-0000-0000-000000000000");
    return !originateRequest(probe).isNull() &&
           !announcementRequest(probe, probe.callUuid, probe.callUuid).isNull();
}

QString CallControl::alarmLegUuid(const QString &callUuid)
{
    return QUuid::createUuidV5(alarmLegSpace, callUuid).toString(QUuid::WithoutBraces);
}

QString CallControl::muteCommand(const QString &conference, const QString &memberId, bool canSpeak)
{
    return ServerCommand::compose(
        canSpeak ? "CallControl::mute" : "CallControl::unmute",
        canSpeak ? QStringLiteral("api conference %1 mute %2\n\n")
                 : QStringLiteral("api conference %1 unmute %2\n\n"),
        {{ServerCommand::ConferenceName, conference}, {ServerCommand::MemberId, memberId}});
}

QString CallControl::kickCommand(const QString &conference, const QString &memberId)
{
    return ServerCommand::compose(
        "CallControl::kick", QStringLiteral("api conference %1 kick %2\n\n"),
        {{ServerCommand::ConferenceName, conference}, {ServerCommand::MemberId, memberId}});
}

QString CallControl::killCommand(const QString &callUuid)
{
    return ServerCommand::compose("CallControl::kill", QStringLiteral("api uuid_kill %1\n\n"),
                                  {{ServerCommand::CallId, callUuid}});
}

QString CallControl::transferCommand(const QString &from, const QString &to, const QString &memberId)
{
    return ServerCommand::compose("CallControl::transfer",
                                  QStringLiteral("api conference %1 transfer %2 %3\n\n"),
                                  {{ServerCommand::ConferenceName, from},
                                   {ServerCommand::ConferenceName, to},
                                   {ServerCommand::MemberId, memberId}});
}

bool CallControl::isTransferAccepted(const QString &reply)
{
    const QString accepted = QStringLiteral("OK Member ");
    return reply.startsWith(accepted) || reply.startsWith(QLatin1Char('+') + accepted);
}

bool CallControl::hangUpPlacedCall(const QString &callUuid, bool withAlarmLeg, QObject *receiver,
                                   const char *replySlot, const QVariant &context,
                                   const DispatcherCommand &given)
{
    const QString text = killCommand(callUuid);
    if (text.isNull())
        return false;
    // The alarm leg goes first, while the subscriber's leg still holds the call; its reply is not
    // read (a leg that has ended meanwhile is simply not there). When it is lost, so is the hang-up
    // behind it: it is named as the hang-up.
    if (withAlarmLeg)
        sendUnanswered(killCommand(alarmLegUuid(callUuid)), given);
    sendEslRequest(receiver, text, replySlot, context);
    return esl != nullptr;
}

bool CallControl::switchMute(const QString &conference, const QString &memberId, bool canSpeak,
                             const DispatcherCommand &given)
{
    return sendUnanswered(muteCommand(conference, memberId, canSpeak), given);
}

bool CallControl::kick(const QString &conference, const QString &memberId, const DispatcherCommand &given)
{
    return sendUnanswered(kickCommand(conference, memberId), given);
}
