// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusyServerStream.h"

#include "FreeSwitchStandIn.h"

#include <QRandomGenerator>
#include <QUuid>

namespace {

QString uuid(QRandomGenerator &rng)
{
    // The three varying fields are drawn from the given generator, not from a system source; the
    // last eight bytes are fixed.
    return QUuid(rng.generate(), quint16(rng.generate()), quint16(rng.generate()), 1, 2, 3, 4, 5, 6, 7, 8)
        .toString(QUuid::WithoutBraces);
}

FreeSwitchStandIn::Event conferenceEvent(QRandomGenerator &rng)
{
    // The talking actions appear twice among the eight, so a uniform pick over the eight gives
    // start-talking or stop-talking four times in eight.
    static const char *const actions[] = {"start-talking", "stop-talking", "start-talking", "stop-talking",
                                          "add-member",    "del-member",   "mute-member",   "unmute-member"};
    // bounded(200) gives 0 to 199, so users are numbered 1000 to 1199.
    const QString user = QString::number(1000 + rng.bounded(200));
    const QString call = uuid(rng);
    FreeSwitchStandIn::Event ev;
    ev.name = QStringLiteral("CUSTOM");
    ev.subclass = QStringLiteral("conference::maintenance");
    // The upper bound of bounded() is excluded, giving conference names dispatch-0 to dispatch-7,
    // sizes 2 to 29 and member ids 1 to 499. The member type is moderator only when bounded(5) is
    // 0, that is one time in five.
    ev.add("Conference-Name", "dispatch-" + QString::number(rng.bounded(8)))
        .add("Conference-Domain", "192.168.20.73")
        .add("Conference-Size", QString::number(rng.bounded(2, 30)))
        .add("Conference-Ghosts", "0")
        .add("Conference-Profile-Name", "default")
        .add("Conference-Unique-ID", uuid(rng))
        .add("Floor", "false")
        .add("Video", "false")
        .add("Channel-State", "CS_EXECUTE")
        .add("Channel-Call-State", "ACTIVE")
        .add("Channel-State-Number", "4")
        .add("Channel-Name", "sofia/internal/" + user + "@192.168.20.73")
        .add("Unique-ID", call)
        .add("Call-Direction", "inbound")
        .add("Presence-Call-Direction", "inbound")
        .add("Channel-HIT-Dialplan", "true")
        .add("Channel-Presence-ID", user + "@192.168.20.73")
        .add("Channel-Call-UUID", call)
        .add("Answer-State", "answered")
        .add("Caller-Direction", "inbound")
        .add("Caller-Logical-Direction", "inbound")
        .add("Caller-Username", user)
        .add("Caller-Dialplan", "XML")
        .add("Caller-Caller-ID-Name", QStringLiteral("Диспетчер смены ") + user)
        .add("Caller-Caller-ID-Number", user)
        .add("Caller-Orig-Caller-ID-Name", QStringLiteral("Диспетчер смены ") + user)
        .add("Caller-Orig-Caller-ID-Number", user)
        .add("Caller-Network-Addr", "192.168.20.219")
        .add("Caller-ANI", user)
        .add("Caller-Destination-Number", "dispatch")
        .add("Caller-Unique-ID", call)
        .add("Caller-Source", "mod_sofia")
        .add("Caller-Context", "conference")
        .add("Caller-Channel-Name", "sofia/internal/" + user + "@192.168.20.73")
        .add("Caller-Profile-Index", "1")
        .add("Caller-Profile-Created-Time", "1765700000000000")
        .add("Caller-Channel-Created-Time", "1765700000000000")
        .add("Caller-Channel-Answered-Time", "1765700000120000")
        .add("Caller-Channel-Hangup-Time", "0")
        .add("Caller-Channel-Transfer-Time", "0")
        .add("Caller-Screen-Bit", "true")
        .add("Caller-Privacy-Hide-Name", "false")
        .add("Caller-Privacy-Hide-Number", "false")
        .add("Hear", "true")
        .add("See", "true")
        .add("Speak", "true")
        .add("Talking", rng.bounded(2) ? "true" : "false")
        .add("Mute-Detect", "false")
        .add("Hold", "false")
        .add("Member-ID", QString::number(rng.bounded(1, 500)))
        .add("Member-Type", rng.bounded(5) ? "member" : "moderator")
        .add("Member-Ghost", "false")
        .add("Energy-Level", "100")
        .add("Current-Energy", QString::number(rng.bounded(3000)))
        .add("Action", actions[rng.bounded(8)]);
    return ev;
}

} // namespace

QByteArray busyServerStream(qint64 target, int *eventCount)
{
    // A fixed seed, so every call draws the same sequence of kinds and field values.
    QRandomGenerator rng(20261214);
    FreeSwitchStandIn server;
    QByteArray stream;
    // The loop stops only after the size has reached the target, so the last whole message goes
    // past it; the extra reserve leaves room for that overshoot.
    stream.reserve(int(target + 65536));
    *eventCount = 0;
    // The size is checked only between messages, so the stream always holds whole messages. A
    // target of 0 or less gives an empty stream with a count of 0.
    while (stream.size() < target) {
        // A kind below 45 is a conference event, 45 to 59 presence, 60 to 69 a registration, 70 to
        // 77 a background job, 78 to 89 an api reply and 90 to 99 a command reply. Only the first
        // four kinds are counted as events.
        const int kind = int(rng.bounded(100));
        if (kind < 45) {
            stream += FreeSwitchStandIn::eventFrame(server.eventJson(conferenceEvent(rng)));
            ++*eventCount;
        } else if (kind < 60) {
            FreeSwitchStandIn::Event ev;
            ev.name = QStringLiteral("PRESENCE_IN");
            const QString user = QString::number(1000 + rng.bounded(200));
            ev.add("Channel-State", "CS_ROUTING")
                .add("from", user + "@192.168.20.73")
                .add("presence-call-info-state", rng.bounded(2) ? "active" : "idle")
                .add("status", QStringLiteral("Разговор"))
                .add("Unique-ID", uuid(rng));
            stream += FreeSwitchStandIn::eventFrame(server.eventJson(ev));
            ++*eventCount;
        } else if (kind < 70) {
            FreeSwitchStandIn::Event ev;
            ev.name = QStringLiteral("CUSTOM");
            ev.subclass = QStringLiteral("sofia::register");
            const QString user = QString::number(1000 + rng.bounded(200));
            ev.add("profile-name", "internal")
                .add("from-user", user)
                .add("from-host", "192.168.20.73")
                .add("contact", "\"" + user + "\" <sip:" + user + "@192.168.20.219:5060>")
                .add("call-id", uuid(rng))
                .add("expires", "3600")
                .add("to-user", user)
                .add("to-host", "192.168.20.73")
                .add("network-ip", "192.168.20.219")
                .add("network-port", "5060")
                .add("user-agent", "Linphone/5.2.0");
            stream += FreeSwitchStandIn::eventFrame(server.eventJson(ev));
            ++*eventCount;
        } else if (kind < 78) {
            FreeSwitchStandIn::Event ev;
            ev.name = QStringLiteral("BACKGROUND_JOB");
            ev.add("Job-UUID", uuid(rng))
                .add("Job-Command", "originate")
                .add("Job-Command-Arg",
                     "{origination_uuid=" + uuid(rng) + "}user/1001 &conference(dispatch)");
            // bounded(3) is non-zero for 1 and 2, so the job succeeds two times in three and
            // otherwise reports the busy error.
            ev.body = rng.bounded(3) ? "+OK " + uuid(rng).toUtf8() + "\n" : QByteArray("-ERR USER_BUSY\n");
            stream += FreeSwitchStandIn::eventFrame(server.eventJson(ev));
            ++*eventCount;
        } else if (kind < 90) {
            // A header line, then eight user rows numbered 2000 to 2007, then the blank line and
            // "+OK" added at the send.
            QByteArray body = "userid|context|domain|group|contact|callgroup|effective_caller_id_name|"
                              "effective_caller_id_number\n";
            for (int i = 0; i < 8; ++i)
                body += QByteArray::number(2000 + i) +
                        "|default|192.168.20.73|default|error/user_not_registered|techsupport|Абонент " +
                        QByteArray::number(i) + "|" + QByteArray::number(2000 + i) + "\n";
            // A reply, not an event, so the count stays unchanged.
            stream += FreeSwitchStandIn::apiResponse(body + "\n+OK\n");
        } else {
            // The reply text and the Job-UUID header take two separate draws from the generator.
            stream += FreeSwitchStandIn::commandReply("+OK Job-UUID: " + uuid(rng),
                                                      {{QStringLiteral("Job-UUID"), uuid(rng)}});
        }
    }
    return stream;
}
