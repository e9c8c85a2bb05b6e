// SPDX-License-Identifier: GPL-3.0-or-later
// The network's calls: the originates it reads as the server does, and what becomes of them.
#include "FreeSwitchNetwork.h"

#include <QTimer>
#include <QUuid>

namespace {

// The server's blank split of a command's arguments: runs of blanks separate, a single quote that has
// a partner quotes up to it, quotes are removed and a backslash takes the next character as it is.
QStringList splitArguments(const QString &text)
{
    QStringList out;
    QString current;
    bool quoted = false;
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash as the last character has no next character to take, so it falls through and
        // stays as a plain backslash.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            current += text.at(++i);
            any = true;
        } else if (c == QLatin1Char('\'') && (quoted || text.indexOf(QLatin1Char('\''), i + 1) > 0)) {
            quoted = !quoted;
            any = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            // The flag `any` keeps an empty quoted argument: "a '' b" yields the three words a, an
            // empty word and b, while runs of blanks yield nothing.
            if (any)
                out << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        out << current;
    return out;
}

// Splits a dial string or a variable list on `separator` outside quotes, "[..]" and "{..}".
QStringList splitOutside(const QString &text, QChar separator)
{
    QStringList out;
    QString current;
    bool quoted = false;
    int depth = 0;
    // Unlike splitArguments, quotes are kept in the pieces, and brackets only count depth:
    // "[a=1,b=2]user/1,user/2" split on ',' gives "[a=1,b=2]user/1" and "user/2".
    for (const QChar c : text) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('[') || c == QLatin1Char('{')))
            ++depth;
        else if (!quoted && depth > 0 && (c == QLatin1Char(']') || c == QLatin1Char('}')))
            --depth;
        if (c == separator && !quoted && depth == 0) {
            out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last piece is always appended, so even an empty text yields one empty piece;
    // parseOriginate relies on that when it takes the first leg of the first group.
    return out << current;
}

// "name=value,name='value, with comma'" of a variable list.
QList<QPair<QString, QString>> variablesOf(const QString &list)
{
    QList<QPair<QString, QString>> out;
    for (QString item : splitOutside(list, QLatin1Char(','))) {
        // An item without '=' gives an empty value, and left(-1) makes the whole item its name;
        // "a='x, y'" gives a and "x, y" with the outer quotes stripped here.
        const int equals = item.indexOf(QLatin1Char('='));
        QString value = equals < 0 ? QString() : item.mid(equals + 1);
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        out.append(qMakePair(item.left(equals), value));
    }
    return out;
}

// The first variable of that name wins; a missing one and one with an empty value both give an
// empty string.
QString variable(const QList<QPair<QString, QString>> &variables, const QString &name)
{
    for (const auto &v : variables)
        if (v.first == name)
            return v.second;
    return QString();
}

} // namespace

QByteArray FreeSwitchNetwork::originateUsage()
{
    return QByteArrayLiteral("-USAGE: <call url> <exten>|&<application_name>(<app_args>) [<dialplan>] "
                             "[<context>] [<cid_name>] [<cid_num>] [<timeout_sec>]\n");
}

bool FreeSwitchNetwork::parseOriginate(const QString &args, Call *call)
{
    const QStringList argv = splitArguments(args);
    // The dial string plus one to six further arguments, as in the usage text; any other count is
    // the server's usage error.
    if (argv.size() < 2 || argv.size() > 7)
        return false;
    call->args = args;
    call->conference = argv.at(1);
    // `arguments` starts with the extension too, so it holds everything after the dial string.
    call->arguments = argv.mid(1);
    QString dial = argv.at(0);
    if (dial.startsWith(QLatin1Char('{'))) {
        const int end = dial.indexOf(QLatin1Char('}'));
        if (end < 0)
            return false;
        // The global variables end at the first '}', and the rest of the word is the dial string.
        call->variables = variablesOf(dial.mid(1, end - 1));
        dial = dial.mid(end + 1);
    }
    // Each '|' group is tried in turn and its ',' legs ring at once; separators inside quotes or
    // brackets stay part of a leg.
    for (const QString &group : splitOutside(dial, QLatin1Char('|'))) {
        QList<Leg> legs;
        for (QString leg : splitOutside(group, QLatin1Char(','))) {
            Leg l;
            if (leg.startsWith(QLatin1Char('['))) {
                const int end = leg.indexOf(QLatin1Char(']'));
                if (end < 0)
                    return false;
                l.variables = variablesOf(leg.mid(1, end - 1));
                leg = leg.mid(end + 1);
            }
            l.endpoint = leg;
            legs << l;
        }
        call->legs << legs;
    }
    const QList<Leg> &group = call->legs.first();
    // Only legs after the first in the first group can be delayed; the first leg always rings at
    // once. A delay that is not a number reads as 0.
    for (int i = 1; i < group.size(); ++i) {
        const QString delay = variable(group.at(i).variables, QStringLiteral("leg_delay_start"));
        if (delay.isEmpty())
            continue;
        QString uuid = variable(group.at(i).variables, QStringLiteral("origination_uuid"));
        if (uuid.isEmpty())
            uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        call->delayedLegs.append(DelayedLeg{uuid, group.at(i).endpoint, delay.toInt(), false});
    }
    const Leg &first = call->legs.first().first();
    // The call's uuid is the first leg's own origination_uuid, else the one from "{..}", else a
    // fresh uuid.
    call->callUuid = variable(first.variables, QStringLiteral("origination_uuid"));
    if (call->callUuid.isEmpty())
        call->callUuid = variable(call->variables, QStringLiteral("origination_uuid"));
    if (call->callUuid.isEmpty())
        call->callUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A subscriber's device joins under the subscriber's id; a number that the gateway's dial plan
    // dials ("loopback/<number>/<gateway>") joins as "<gateway>:<number>".
    const QStringList endpoint = first.endpoint.split(QLatin1Char('/'));
    if (endpoint.value(0) == QLatin1String("user"))
        call->number = endpoint.value(1).section(QLatin1Char('@'), 0, 0);
    else if (endpoint.value(0) == QLatin1String("loopback"))
        call->number = endpoint.value(2) + QLatin1Char(':') + endpoint.value(1);
    return true;
}

void FreeSwitchNetwork::originate(const QString &jobUuid, const QString &args)
{
    Call call;
    // An originate that cannot be read gets its usage reply as its job result, and no call is kept
    // or announced.
    if (!parseOriginate(args, &call)) {
        server->pushBackgroundJob(jobUuid, QStringLiteral("originate"), args, originateUsage());
        return;
    }
    call.jobUuid = jobUuid;
    call.placedAt = clockSeconds;
    calls.append(call);
    emit callPlaced(call.callUuid);
}

void FreeSwitchNetwork::ring(const QString &callUuid)
{
    for (const Call &call : qAsConst(calls))
        if (call.callUuid == callUuid &&
            call.legs.first().first().endpoint.startsWith(QLatin1String("user/")))
            ringing(call.number);
}

void FreeSwitchNetwork::answer(const QString &callUuid, Answer order)
{
    for (int i = 0; i < calls.size(); ++i) {
        if (calls[i].callUuid != callUuid)
            continue;
        // The call leaves the pending list before anything fires; the order decides whether the
        // job's +OK result comes before or after the add-member event.
        const Call call = calls.takeAt(i);
        const auto result = [&] {
            server->pushBackgroundJob(call.jobUuid, QStringLiteral("originate"), call.args,
                                      "+OK " + call.callUuid.toUtf8() + '\n');
        };
        if (order == Answer::JobResultFirst)
            result();
        join(call.conference, call.number, call.callUuid);
        if (order == Answer::JoinFirst)
            result();
        return;
    }
}

void FreeSwitchNetwork::fail(const QString &callUuid, const QString &cause)
{
    for (int i = 0; i < calls.size(); ++i) {
        if (calls[i].callUuid != callUuid)
            continue;
        const Call call = calls.takeAt(i);
        // The failed call's job reports -ERR with the given cause, and no conference changes; an
        // unknown uuid does nothing.
        server->pushBackgroundJob(call.jobUuid, QStringLiteral("originate"), call.args,
                                  "-ERR " + cause.toUtf8() + '\n');
        return;
    }
}

void FreeSwitchNetwork::passTime(int seconds)
{
    // Delayed legs start once placedAt plus their delay is reached: a call placed at 0 with a
    // delay of 5 starts after passTime(3) and then passTime(2).
    clockSeconds += seconds;
    for (Call &call : calls)
        startDelayedLegs(call, false);
}

void FreeSwitchNetwork::startDelayedLegs(Call &call, bool all)
{
    for (DelayedLeg &leg : call.delayedLegs) {
        // With `all` the delay is ignored; legs already started are skipped, so each leg is
        // recorded once in startedLegs.
        if (leg.started || (!all && call.placedAt + leg.delay > clockSeconds))
            continue;
        leg.started = true;
        startedLegs << leg.uuid + QLatin1Char(' ') + leg.endpoint;
    }
}

void FreeSwitchNetwork::endCall(int index)
{
    const Call call = calls.takeAt(index);
    // The call leaves the list at once, but its job's result is pushed from the event loop, after
    // the current command has returned.
    QTimer::singleShot(0, this, [this, call] {
        server->pushBackgroundJob(call.jobUuid, QStringLiteral("originate"), call.args,
                                  "-ERR NORMAL_CLEARING\n");
    });
}

QByteArray FreeSwitchNetwork::killChannel(const QString &args)
{
    // Everything after the first blank is the hang-up cause.
    const QString uuid = args.section(QLatin1Char(' '), 0, 0);
    if (uuid.isEmpty())
        return "-USAGE: <uuid> [cause]\n";
    for (int i = 0; i < calls.size(); ++i) {
        Call &call = calls[i];
        // Once the first leg is down this branch no longer matches, so killing the same uuid again
        // falls through to the searches below.
        if (call.callUuid == uuid && call.firstLegUp) {
            call.firstLegUp = false;
            // With no undelayed leg left, the server rings every delayed leg at once.
            startDelayedLegs(call, true);
            // The call ends only when there is no delayed leg to carry it on.
            if (call.delayedLegs.isEmpty())
                endCall(i);
            return "+OK\n";
        }
        for (int leg = 0; leg < call.delayedLegs.size(); ++leg) {
            if (call.delayedLegs.at(leg).uuid != uuid)
                continue;
            call.delayedLegs.removeAt(leg);
            // Hanging up a delayed leg ends the call only when the first leg is already down and
            // no delayed leg remains.
            if (!call.firstLegUp && call.delayedLegs.isEmpty())
                endCall(i);
            return "+OK\n";
        }
    }
    for (const Conference &c : qAsConst(running)) {
        for (const Member &m : c.members) {
            if (m.callUuid == uuid) {
                const QString conf = c.name;
                const QString memberId = m.id;
                // The member leaves from the event loop, so the +OK reply is returned before its
                // del-member event.
                QTimer::singleShot(0, this, [this, conf, memberId] { leave(conf, memberId); });
                return "+OK\n";
            }
        }
    }
    return "-ERR No such channel!\n";
}
