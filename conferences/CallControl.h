// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DispatcherCommand.h"
#include "EventSocketClient.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

class QObject;

// The dispatcher's commands on conference members and calls, composed in one place and sent through
// the event-socket client. Every value spliced in passes the server-command check: a refused value
// is logged and nothing is sent.
class CallControl
{
public:
    // One call into a conference on its way from "api create_uuid" through "bgapi originate" to the
    // announcement of its placeholder member: every value its commands are made of, carried from
    // step to step as the requests' context. Each command is composed from it in one pass.
    struct Call
    {
        QString conference;
        QString number;     // the subscriber address, or the dialled number of a call through the gateway
        bool pstn = false;  // dialled through the telephone gateway
        QString gateway;    // TelephoneGateway when the call started
        int timeout = 0;    // CallTimeout, seconds
        int alarmDelay = 0; // AlarmDelay, seconds
        QString callUuid;   // the server's answer to "api create_uuid", once it came

        // How the member shows in the conference: the address, or "<gateway>:<number>".
        QString presence() const;
        // The identifier of a subscriber call's loud-alarm leg (see alarmLegUuid()).
        QString alarmUuid() const { return alarmLegUuid(callUuid); }
    };

    // What became of one step of the chain, from the server's reply.
    enum class Reply
    {
        Accepted, // the identifier the step asked for
        Refused,  // an error of the server ("-ERR ...")
        Unusable, // something else: not what the step asked for
        None      // no answer: the link is down or dropped
    };

    // "Ошибка вызова: " and the reason, the reason's trailing line feeds removed: how a call that
    // failed before the server placed it is announced (as its call or job identifier).
    static QString callFailure(const QString &reason);
    // Whether an announced call or job identifier says that the call failed.
    static bool isCallFailure(const QString &identifier);
    // Whether the result of a background job that placed a call says that it failed: "-ERR ...", and
    // anything that is not "+OK ..." (a "-USAGE: ..." of a malformed originate).
    static bool isFailedJob(const QString &body);

    // "api create_uuid": the first step.
    static QString createUuidRequest();
    static Reply createUuidReply(const QString &reply);
    // "bgapi originate ...": the subscriber's device, with the loud-alarm leg after the delay, or a
    // number through the gateway; the second step. Null (and a warning logged) when a value is refused.
    static QString originateRequest(const Call &call);
    // The job identifier of an accepted "bgapi" reply.
    static Reply originateReply(const QString &reply, QString *jobUuid);
    // "sendevent" of the placeholder member of a call: the last step. Null (and a warning logged)
    // when a value is refused.
    static QString announcementRequest(const Call &call, const QString &callUuid, const QString &jobUuid);
    // The same announcement as the server relays it to its listeners.
    static EventSocketClient::Event announcementEvent(const Call &call, const QString &callUuid,
                                                      const QString &jobUuid);
    // Whether every value of the call may go into its commands; a refused one is logged.
    static bool isPlaceable(const Call &call);

    // The identifier the console gives the loud-alarm leg of the subscriber call with this call
    // identifier: made from it, so every console that shows the call can hang up both of its legs.
    static QString alarmLegUuid(const QString &callUuid);

    // "api conference <c> mute <id>" for a member who may speak now, "unmute" for one who may not.
    static QString muteCommand(const QString &conference, const QString &memberId, bool canSpeak);
    // "api conference <c> kick <id>": drops a member from the conference.
    static QString kickCommand(const QString &conference, const QString &memberId);
    // "api uuid_kill <call id>": hangs up one call.
    static QString killCommand(const QString &callUuid);
    // "api conference <from> transfer <to> <id>": moves a member into another conference.
    static QString transferCommand(const QString &from, const QString &to, const QString &memberId);
    // Whether the server carried out a transfer: "+OK Member '<id>' sent to conference <c>.", or the
    // same without "+OK " as older servers print it.
    static bool isTransferAccepted(const QString &reply);

    // The commands below whose reply is not read carry `given`, the command as the dispatcher gave
    // it, so that the dispatcher can be told when one is lost with the connection to the server.

    // Hangs up a call the console is placing into a conference. Every hang-up of such a call goes
    // through here, whoever asks for it. A subscriber call (`withAlarmLeg`) loses its loud-alarm leg
    // first: the server starts a leg still waiting for its delay at once when no other leg remains,
    // so hanging up the subscriber's leg alone would sound the alarm. The reply to the hang-up of the
    // call itself reaches receiver->replySlot(QString, QVariant) with `context`. False when nothing
    // was sent.
    static bool hangUpPlacedCall(const QString &callUuid, bool withAlarmLeg, QObject *receiver,
                                 const char *replySlot, const QVariant &context,
                                 const DispatcherCommand &given);
    // Mutes a member who may speak, unmutes one who may not; the reply is not read.
    static bool switchMute(const QString &conference, const QString &memberId, bool canSpeak,
                           const DispatcherCommand &given);
    // Drops a member from the conference; the reply is not read.
    static bool kick(const QString &conference, const QString &memberId, const DispatcherCommand &given);
};

Q_DECLARE_METATYPE(CallControl::Call)
