// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

class QObject;

// The dispatcher's commands on conference members and calls, composed in one place and sent through
// the event-socket client. Every value spliced in passes the server-command check: a refused value
// is logged and nothing is sent.
class CallControl
{
public:
    // "api conference <c> mute <id>" for a member who may speak now, "unmute" for one who may not.
    static QString muteCommand(const QString &conference, const QString &memberId, bool canSpeak);
    // "api conference <c> kick <id>": drops a member from the conference.
    static QString kickCommand(const QString &conference, const QString &memberId);
    // "api uuid_kill <call id>": hangs up one call.
    static QString killCommand(const QString &callUuid);

    // Hangs up a call the console is placing into a conference. Every hang-up of such a call goes
    // through here, whoever asks for it. The server's reply reaches receiver->replySlot(QString,
    // QVariant) with `context`. False when nothing was sent.
    static bool hangUpPlacedCall(const QString &callUuid, QObject *receiver, const char *replySlot,
                                 const QVariant &context);
    // Mutes a member who may speak, unmutes one who may not; the reply is not read.
    static bool switchMute(const QString &conference, const QString &memberId, bool canSpeak);
    // Drops a member from the conference; the reply is not read.
    static bool kick(const QString &conference, const QString &memberId);
};
