// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallControl.h"

#include "ESL2.h"
#include "EslRequest.h"
#include "Globals.h"
#include "ServerCommand.h"

#include <QDebug>

namespace {

// Sends a command whose reply nobody reads; false when it was refused or there is no client.
bool sendUnanswered(const QString &text)
{
    if (text.isNull())
        return false;
    if (!esl) {
        qWarning().noquote() << "CallControl: no event-socket client for" << text.trimmed();
        return false;
    }
    esl->sendRequest(text);
    return true;
}

} // namespace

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

bool CallControl::hangUpPlacedCall(const QString &callUuid, QObject *receiver, const char *replySlot,
                                   const QVariant &context)
{
    const QString text = killCommand(callUuid);
    if (text.isNull())
        return false;
    sendEslRequest(receiver, text, replySlot, context);
    return esl != nullptr;
}

bool CallControl::switchMute(const QString &conference, const QString &memberId, bool canSpeak)
{
    return sendUnanswered(muteCommand(conference, memberId, canSpeak));
}

bool CallControl::kick(const QString &conference, const QString &memberId)
{
    return sendUnanswered(kickCommand(conference, memberId));
}
