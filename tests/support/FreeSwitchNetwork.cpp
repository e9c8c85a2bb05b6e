// SPDX-License-Identifier: GPL-3.0-or-later
#include "FreeSwitchNetwork.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace {

// The header line that listUsersText puts before the rows. The columns follow listUsersLine's
// fields: id, "default", domain, group, contact, "techsupport", name, then the id again.
const QString kHeader = QStringLiteral(
    "userid|context|domain|group|contact|callgroup|effective_caller_id_name|effective_caller_id_number");

// A listed member's text as the conference module writes it: URL-encoded, and whatever is not ASCII
// as character references.
QString memberText(const QString &text)
{
    // Works per UTF-16 unit. "a b" becomes "a%20b", and U+00E9 becomes "&#xE9;". A character
    // outside the BMP becomes two references, one for each surrogate.
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            out += QString::fromLatin1(QUrl::toPercentEncoding(QString(c)));
        else
            out += QStringLiteral("&#x%1;").arg(QString::number(c.unicode(), 16).toUpper());
    }
    return out;
}

QString xmlAttribute(QString text)
{
    // '&' is replaced first, so the entities added afterwards are not escaped a second time. '>'
    // and apostrophes stay as they are: "A&<1>" becomes "A&amp;&lt;1>".
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"));
}

// The key-value module's reading of its argument: fields split on '/' outside single quotes (at most
// four, the last one keeping the rest), a backslash taking the next character as it is, then the
// quotes and escapes removed and outer blanks trimmed from each field.
QStringList separateDbFields(const QString &text)
{
    // Example: "insert/r/k/a/b" splits at the first three slashes only, giving "insert", "r", "k"
    // and "a/b".
    QStringList raw;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The backslash and the character after it are kept raw until the cleaning pass. An
        // escaped quote therefore never toggles quoting, and an escaped slash never splits. A lone
        // trailing backslash stays as plain text.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            field += c;
            field += text.at(++i);
        } else if (c == QLatin1Char('\'') && (quoted || text.indexOf(QLatin1Char('\''), i + 1) >= 0)) {
            quoted = !quoted;
            field += c;
        } else if (c == QLatin1Char('/') && !quoted && raw.size() < 3) {
            raw << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // Empty text yields no fields at all. Otherwise the last field is always added even when
    // empty, so "a/" gives "a" and "".
    if (!text.isEmpty())
        raw << field;
    QStringList fields;
    for (const QString &r : qAsConst(raw)) {
        QString clean;
        // Cleaning turns each backslash pair into its second character and drops every unescaped
        // quote: "'x/y'" becomes "x/y".
        for (int i = 0; i < r.size(); ++i) {
            if (r.at(i) == QLatin1Char('\\') && i + 1 < r.size())
                clean += r.at(++i);
            else if (r.at(i) != QLatin1Char('\''))
                clean += r.at(i);
        }
        fields << clean.trimmed();
    }
    return fields;
}

QString newUuid()
{
    // Gives a call uuid to members that join without one.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

FreeSwitchNetwork::FreeSwitchNetwork(FreeSwitchStandIn *server, const QString &domain, QObject *parent)
    : QObject(parent), server(server), networkDomain(domain)
{
    // Each handler works on this object's state. "originate" is a background job, so its handler
    // also receives the job id.
    server->setApiHandler(QStringLiteral("list_users"), [this](const QString &) { return listUsers(); });
    server->setApiHandler(QStringLiteral("user_data"),
                          [this](const QString &args) { return userData(args); });
    // The conference commands are answered from construction on, until
    // setConferenceModuleLoaded(false) removes them.
    setConferenceModuleLoaded(true);
    server->setApiHandler(QStringLiteral("uuid_kill"),
                          [this](const QString &args) { return killChannel(args); });
    server->setApiHandler(QStringLiteral("db"), [this](const QString &args) { return dbCommand(args); });
    server->setApiHandler(QStringLiteral("reloadxml"), [this](const QString &) { return reloadCommand(); });
    server->setBackgroundHandler(QStringLiteral("originate"),
                                 [this](const QString &job, const QString &args) { originate(job, args); });
}

void FreeSwitchNetwork::setConferenceModuleLoaded(bool loaded)
{
    if (loaded)
        server->setApiHandler(QStringLiteral("conference"),
                              [this](const QString &args) { return conferenceCommand(args); });
    else
        server->removeApiHandler(QStringLiteral("conference"));
}

void FreeSwitchNetwork::dropIfAsked(const QString &command)
{
    // The match is one-shot: dropCommand is cleared, so only the next call of that command is
    // dropped.
    if (dropCommand != command)
        return;
    // The reply is kept back and the connection reset before it could go out.
    dropCommand.clear();
    server->setWithholdReplies(true);
    // The zero-delay timer runs only after the handler has returned and its reply has been queued.
    // The reset therefore comes first, and withholding ends only once the connections are gone.
    QTimer::singleShot(0, server, [this] {
        server->resetConnections();
        server->setWithholdReplies(false);
    });
}

// ---- server formats

QString FreeSwitchNetwork::listUsersLine(const QString &id, const QString &domain, const QString &group,
                                         bool registered, const QString &name)
{
    // %1 fills both the first and the last column. For example, ("1001","d","g",false,"N") gives
    // "1001|default|d|g|error/user_not_registered|techsupport|N|1001".
    return QStringLiteral("%1|default|%2|%3|%4|techsupport|%5|%1")
        .arg(id, domain, group,
             registered ? QStringLiteral("sofia/internal/sip:%1@192.168.20.219:5060").arg(id)
                        : QStringLiteral("error/user_not_registered"),
             name);
}

QString FreeSwitchNetwork::listUsersText(const QStringList &lines)
{
    // The reply is the header, one line per row, then an empty line and "+OK".
    QString out = kHeader + QLatin1Char('\n');
    for (const QString &line : lines)
        out += line + QLatin1Char('\n');
    return out + QStringLiteral("\n+OK\n");
}

QString FreeSwitchNetwork::xmlFlags(bool canSpeak, bool talking, bool ghost)
{
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    // Only can_speak, talking and is_ghost vary. Every other flag is fixed.
    return QStringLiteral(
               "\n          <can_hear>true</can_hear>\n          <can_see>true</can_see>\n"
               "          <can_speak>%1</can_speak>\n          <mute_detect>false</mute_detect>\n"
               "          <talking>%2</talking>\n          <hold>false</hold>\n"
               "          <has_video>false</has_video>\n          <video_bridge>false</video_bridge>\n"
               "          <has_floor>false</has_floor>\n          <is_moderator>false</is_moderator>\n"
               "          <end_conference>false</end_conference>\n"
               "          <is_ghost>%3</is_ghost>\n        ")
        .arg(b(canSpeak), b(talking), b(ghost));
}

QString FreeSwitchNetwork::xmlMember(const QString &id, const QString &number, const QString &flags,
                                     const QString &name, const QString &uuid)
{
    // flags is inserted raw because it is already XML. Every other field goes through memberText.
    // join_time, energy and the volumes are fixed values.
    return QStringLiteral(
               "      <member type=\"caller\">\n        <id>%1</id>\n        <flags>%2</flags>\n"
               "        <uuid>%3</uuid>\n        <caller_id_name>%4</caller_id_name>\n"
               "        <caller_id_number>%5</caller_id_number>\n        <join_time>176</join_time>\n"
               "        <last_talking>N/A</last_talking>\n        <energy>300</energy>\n"
               "        <volume_in>0</volume_in>\n        <volume_out>0</volume_out>\n"
               "        <output-volume>0</output-volume>\n      </member>\n")
        .arg(memberText(id), flags, memberText(uuid), memberText(name), memberText(number));
}

QString FreeSwitchNetwork::xmlRecorder(const QString &path)
{
    return QStringLiteral("      <member type=\"recording_node\">\n        <record_path>%1</record_path>\n"
                          "        <join_time>170</join_time>\n      </member>\n")
        .arg(memberText(path));
}

QString FreeSwitchNetwork::xmlConference(const QString &name, const QStringList &members)
{
    // member-count counts the entries passed in, so a recorder node counts as well. The conference
    // uuid is fixed, and the name is escaped for use inside the attribute.
    return QStringLiteral("  <conference name=\"%1\" member-count=\"%2\" ghost-count=\"0\" rate=\"8000\" "
                          "uuid=\"e1f9c3a0-1111-2222-3333-444455556666\" running=\"true\" answered=\"true\" "
                          "dynamic=\"true\" run_time=\"176\">\n    <variables></variables>\n    <members>\n%3"
                          "    </members>\n  </conference>\n")
        .arg(xmlAttribute(name))
        .arg(members.size())
        .arg(members.join(QString()));
}

QString FreeSwitchNetwork::xmlList(const QStringList &conferences)
{
    // With no conferences the element is written empty on one line.
    if (conferences.isEmpty())
        return QStringLiteral("<?xml version=\"1.0\"?>\n<conferences></conferences>\n");
    return QStringLiteral("<?xml version=\"1.0\"?>\n<conferences>\n") + conferences.join(QString()) +
           QStringLiteral("</conferences>\n");
}

FreeSwitchNetwork::Headers FreeSwitchNetwork::conferenceHeaders(const QString &conference,
                                                                const QString &domain, int size)
{
    // The unique id is the same fixed value that xmlConference writes.
    return {{"Conference-Name", conference},
            {"Conference-Domain", domain},
            {"Conference-Size", QString::number(size)},
            {"Conference-Ghosts", "0"},
            {"Conference-Profile-Name", "default"},
            {"Conference-Unique-ID", "e1f9c3a0-1111-2222-3333-444455556666"}};
}

FreeSwitchNetwork::Headers FreeSwitchNetwork::playEventHeaders(const QString &action,
                                                               const QString &conference,
                                                               const QString &domain, int size,
                                                               const QString &file, const Headers &extra)
{
    // Header order: the conference headers, then Action, File and Async, then extra at the end.
    Headers h = conferenceHeaders(conference, domain, size);
    h.append({QStringLiteral("Action"), action});
    h.append({QStringLiteral("File"), file});
    h.append({QStringLiteral("Async"), QStringLiteral("false")});
    return h + extra;
}

FreeSwitchNetwork::Headers
FreeSwitchNetwork::memberEventHeaders(const QString &action, const QString &conference, const QString &domain,
                                      int size, const QString &memberId, const QString &presence,
                                      const QString &number, const QString &callUuid, bool canSpeak,
                                      bool talking, const QString &type)
{
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    // Action is added last. transferMember relies on this when it inserts two headers just before
    // the last one.
    Headers h = conferenceHeaders(conference, domain, size);
    // Channel-Name is built from the number and the domain. Both the caller id name and the
    // destination carry the conference name.
    const Headers channel = {{"Channel-State", "CS_EXECUTE"},
                             {"Channel-Call-State", "ACTIVE"},
                             {"Channel-Name", "sofia/internal/" + number + "@" + domain},
                             {"Unique-ID", callUuid},
                             {"Call-Direction", "outbound"},
                             {"Channel-Presence-ID", presence},
                             {"Channel-Call-UUID", callUuid},
                             {"Answer-State", "answered"},
                             {"Caller-Caller-ID-Name", conference},
                             {"Caller-Caller-ID-Number", number},
                             {"Caller-Destination-Number", conference},
                             {"Caller-Unique-ID", callUuid},
                             {"Hear", "true"},
                             {"See", "true"},
                             {"Speak", b(canSpeak)},
                             {"Talking", b(talking)},
                             {"Mute-Detect", "false"},
                             {"Hold", "false"},
                             {"Member-ID", memberId},
                             {"Member-Type", type},
                             {"Member-Ghost", "false"},
                             {"Energy-Level", "100"},
                             {"Current-Energy", "0"},
                             {"Action", action}};
    // A header with an empty value is never stored.
    for (const auto &pair : channel)
        if (!pair.second.isEmpty())
            h.append(pair);
    return h;
}

// ---- api handlers

QByteArray FreeSwitchNetwork::listUsers()
{
    QStringList lines;
    // The index is rebuilt on every listing, so userData finds a subscriber only after some
    // list_users call has included it. While the SIP stack is down, the index stays empty.
    directoryIndex.clear();
    // Users are listed through their SIP contacts: none while the SIP stack restarts.
    const QList<Subscriber> listed = sipStackDown ? QList<Subscriber>() : directory;
    for (const Subscriber &s : listed) {
        directoryIndex.insert(uri(s.id), directoryIndex.size());
        // A subscriber in several groups is listed once per group.
        const QStringList groups = s.groups.isEmpty() ? QStringList{QStringLiteral("default")} : s.groups;
        for (const QString &group : groups)
            lines << listUsersLine(s.id, networkDomain, group, s.registered, s.name);
    }
    return listUsersText(lines).toUtf8();
}

QByteArray FreeSwitchNetwork::userData(const QString &args)
{
    // The drop check comes before parsing, so even a malformed user_data request can be dropped.
    dropIfAsked(QStringLiteral("user_data"));
    // "<user>@<domain> attr|var|param <name>"; the value alone, no line feed; empty: no reply.
    const QStringList words = args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() != 3 || words[1] != QLatin1String("attr"))
        return {};
    const int at = directoryIndex.value(words[0], -1);
    // The index came from the last listing. The entry at that position is checked to still carry
    // the same uri, because the directory may have changed since then. Only "role" and "groups"
    // are answered, and groups are joined with ';'.
    if (at >= 0 && at < directory.size() && uri(directory[at].id) == words[0]) {
        const Subscriber &s = directory[at];
        if (words[2] == QLatin1String("role"))
            return s.role.toUtf8();
        if (words[2] == QLatin1String("groups"))
            return s.groups.join(QLatin1Char(';')).toUtf8();
    }
    return {};
}

QByteArray FreeSwitchNetwork::conferenceCommand(const QString &args)
{
    dropIfAsked(QStringLiteral("conference"));
    // Any argument other than xml_list is a member or player command and is split on spaces.
    if (args.trimmed() != QLatin1String("xml_list"))
        return memberCommand(args.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    // listJoin is taken and reset, so only the next xml_list is affected by it.
    const ListJoin joining = std::exchange(listJoin, ListJoin());
    if (!joining.conference.isEmpty()) {
        // The reply goes out once this returns: an event fired now is written before it.
        if (joining.race == ListRace::EventFirst) {
            // join adds the member and fires add-member at once, so the event precedes the reply
            // and the list includes the member.
            join(joining.conference, joining.number);
        } else {
            // The member is added now so the list shows it, while its add-member event is deferred
            // until after the reply.
            const QString id = addMember(joining.conference, joining.number);
            QTimer::singleShot(0, this, [this, joining, id] { fireJoined(joining.conference, id); });
        }
    }
    QStringList confs;
    for (const Conference &c : qAsConst(running)) {
        QStringList members;
        // Members are listed newest first. The number also serves as the caller id name, and a
        // recorder node comes after the members.
        for (auto it = c.members.crbegin(); it != c.members.crend(); ++it)
            members << xmlMember(it->id, it->number, xmlFlags(it->canSpeak, it->talking), it->number,
                                 it->callUuid);
        if (!c.recordPath.isEmpty())
            members << xmlRecorder(c.recordPath);
        confs << xmlConference(c.name, members);
    }
    return xmlList(confs).toUtf8();
}

QByteArray FreeSwitchNetwork::memberCommand(const QStringList &words)
{
    const QString conf = words.value(0);
    // Example: "room play a.wav" gives conf "room" and verb "play".
    if (std::none_of(running.cbegin(), running.cend(), [&](const Conference &c) { return c.name == conf; }))
        return "-ERR Conference " + conf.toUtf8() + " not found\n";
    const QString verb = words.value(1);
    static const QStringList playerVerbs{QStringLiteral("play"), QStringLiteral("stop"),
                                         QStringLiteral("pause_play"), QStringLiteral("file_seek")};
    if (playerVerbs.contains(verb))
        return playerCommand(conf, words);
    if (verb == QLatin1String("transfer"))
        return transferMember(conf, words.value(2), words.value(3));
    static const QStringList memberVerbs{QStringLiteral("mute"), QStringLiteral("unmute"),
                                         QStringLiteral("kick")};
    // An unknown verb gets the same reply as an unknown conference.
    if (!memberVerbs.contains(verb))
        return "-ERR Conference " + conf.toUtf8() + " not found\n";
    const QString id = words.value(2);
    Member *m = findMember(conf, id);
    // The reply echoes id.toUInt(), so a non-numeric id shows as 0.
    if (!m)
        return "-ERR Non-Existant ID " + QByteArray::number(id.toUInt()) + '\n';
    // The command runs before its events go out: they follow the reply.
    const QString memberId = m->id;
    if (verb == QLatin1String("kick")) {
        // A kick fires kick-member and then del-member, both after the "+OK kicked" reply.
        QTimer::singleShot(0, this, [this, conf, memberId] {
            memberAction(conf, memberId, QStringLiteral("kick-member"));
            leave(conf, memberId);
        });
        return "+OK kicked " + memberId.toUtf8() + '\n';
    }
    // "mute" becomes "mute-member", and "unmute" becomes "unmute-member".
    const QString action = verb + QStringLiteral("-member");
    QTimer::singleShot(0, this, [this, conf, memberId, action] { memberAction(conf, memberId, action); });
    return "+OK " + verb.toUtf8() + ' ' + memberId.toUtf8() + '\n';
}

// Takes the words "<conf> transfer <destination> <id>".
QByteArray FreeSwitchNetwork::transferMember(const QString &conf, const QString &destination,
                                             const QString &id)
{
    Member *m = findMember(conf, id);
    if (!m)
        return "-ERR No Member " + QByteArray::number(id.toUInt()) + " in conference " + conf.toUtf8() +
               ".\n";
    // The member and the conference size are copied now, because the member is gone before the
    // event's del-member goes out.
    const Member moved = *m;
    const int size = conference(conf).members.size();
    // loseTransferred is one-shot. When it is set, the member leaves the old conference but never
    // joins the destination.
    const bool lost = std::exchange(loseTransferred, false);
    // The member leaves the old conference and joins the new one (made for it when not running)
    // under a new member id; the events follow the reply.
    QTimer::singleShot(0, this, [this, conf, destination, moved, size, lost] {
        Headers h = memberEventHeaders(QStringLiteral("transfer"), conf, networkDomain, size, moved.id,
                                       presenceOf(moved.number), moved.number, moved.callUuid, moved.canSpeak,
                                       moved.talking, moved.type);
        // Both headers go before the last header, Action, so the order ends with Current-Energy,
        // Old-Conference-Name, New-Conference-Name, Action.
        h.insert(h.size() - 1, {QStringLiteral("Old-Conference-Name"), conf});
        h.insert(h.size() - 1, {QStringLiteral("New-Conference-Name"), destination});
        fire(h);
        leave(conf, moved.id);
        if (lost)
            return;
        if (std::none_of(running.cbegin(), running.cend(),
                         [&](const Conference &c) { return c.name == destination; }))
            createConference(destination);
        // The member keeps its call uuid but gets a fresh member id from nextMemberId.
        join(destination, moved.number, moved.callUuid);
    });
    return "+OK Member '" + moved.id.toUtf8() + "' sent to conference " + destination.toUtf8() + ".\n";
}

// ---- the conference player

void FreeSwitchNetwork::addSoundFile(const QString &path, int lengthMs, int rate)
{
    // Only files added here can be played. A play of any other path is answered with an error.
    soundFiles.insert(path, SoundFile{lengthMs, rate});
}

QString FreeSwitchNetwork::playingFile(const QString &conference) const
{
    return players.value(conference).queue.value(0);
}

qint64 FreeSwitchNetwork::playedMs(const Player &player) const
{
    const qint64 length = soundFiles.value(player.queue.value(0)).lengthMs;
    // Elapsed time counts only while the player is not paused, and the result is capped at the
    // file's length. Example: base 1000, elapsed 500, length 1200 gives 1200. The length of an
    // unknown file is 0, so it gives 0.
    return qMin(length, player.baseMs + (player.paused ? 0 : player.clock.elapsed()));
}

QByteArray FreeSwitchNetwork::playerCommand(const QString &conf, const QStringList &words)
{
    const QString verb = words.value(1);
    // operator[] creates an empty player for a conference that has none yet.
    Player &player = players[conf];
    const int size = conference(conf).members.size();
    if (verb == QLatin1String("play")) {
        const QString file = words.value(2);
        const bool known = soundFiles.contains(file);
        // The command runs before its event goes out; a file that cannot be opened is announced too.
        Headers error;
        if (!known)
            error.append({QStringLiteral("Error"), QStringLiteral("File could not be played")});
        const Headers event =
            playEventHeaders(QStringLiteral("play-file"), conf, networkDomain, size, file, error);
        // The play-file event is scheduled for known and unknown files alike. For an unknown file
        // it carries an Error header.
        QTimer::singleShot(0, this, [this, event] { fire(event); });
        if (!known)
            return "-ERR (play) File: " + file.toUtf8() + " not found.\n";
        player.queue.append(file);
        // Only the first file in the queue starts the clock. Later files wait until endPlaying
        // reaches them.
        if (player.queue.size() == 1) {
            player.baseMs = 0;
            player.paused = false;
            player.clock.start();
            runPlayer(conf);
        }
        return "+OK (play) Playing file " + file.toUtf8() + '\n';
    }
    if (verb == QLatin1String("stop")) {
        const QStringList stopped = player.queue;
        // Bumping the generation makes the pending end timer stale. Each stopped file gets a
        // play-file-done event: the first with the time actually played, the others with 0.
        const qint64 played = stopped.isEmpty() ? 0 : playedMs(player);
        player.queue.clear();
        ++player.generation;
        QTimer::singleShot(0, this, [this, conf, stopped, played] {
            for (int i = 0; i < stopped.size(); ++i)
                firePlayDone(conf, stopped.at(i), i == 0 ? played : 0);
        });
        return "+OK Stopped " + QByteArray::number(stopped.size()) + " files.\n";
    }
    // With an empty queue, pause_play and file_seek change nothing.
    if (player.queue.isEmpty())
        return {}; // nothing to pause or move: the command prints nothing
    if (verb == QLatin1String("pause_play")) {
        if (player.paused) {
            player.paused = false;
            // Resuming restarts the clock from the frozen base, and runPlayer schedules the end
            // for the remaining time.
            player.clock.start();
            runPlayer(conf);
            return "+OK Resume\n";
        }
        // Pausing freezes the played time into baseMs. The generation bump invalidates the end
        // timer already scheduled.
        player.baseMs = playedMs(player);
        player.paused = true;
        ++player.generation;
        return "+OK Pause\n";
    }
    // file_seek <milliseconds>: answered with the position in samples at the file's rate.
    const SoundFile sound = soundFiles.value(player.queue.first());
    // The target is clamped to 0..length. The reply counts samples at rate/1000 per millisecond:
    // at 8000 Hz, 1500 ms becomes 12000. Integer division means 11025 Hz counts 11 per
    // millisecond.
    const qint64 target = qBound<qint64>(0, words.value(2).toLongLong(), sound.lengthMs);
    player.baseMs = target;
    player.clock.start();
    runPlayer(conf);
    return "+OK seek to position " + QByteArray::number(target * (sound.rate / 1000)) + '\n';
}

void FreeSwitchNetwork::runPlayer(const QString &conf)
{
    Player &player = players[conf];
    if (player.queue.isEmpty() || player.paused)
        return;
    // A timer fires only if its captured generation is still the player's current one. Any stop,
    // pause, seek or end bumps the generation and so cancels earlier timers. Example: length 3000
    // with 1000 played waits 2000 ms.
    const quint64 generation = ++player.generation;
    const qint64 length = soundFiles.value(player.queue.first()).lengthMs;
    QTimer::singleShot(int(qMax<qint64>(0, length - playedMs(player))), this,
                       [this, conf, generation, length] {
                           const auto it = players.constFind(conf);
                           if (it != players.constEnd() && it->generation == generation)
                               endPlaying(conf, length);
                       });
}

void FreeSwitchNetwork::endPlaying(const QString &conf, qint64 playedMs)
{
    Player &player = players[conf];
    // When stop or finishPlayback has already emptied the queue, nothing happens.
    if (player.queue.isEmpty())
        return;
    const QString file = player.queue.takeFirst();
    // The generation bump invalidates timers for the file just ended. The next file in the queue
    // then starts from 0.
    ++player.generation;
    firePlayDone(conf, file, playedMs);
    if (!player.queue.isEmpty()) {
        player.baseMs = 0;
        player.paused = false;
        player.clock.start();
        runPlayer(conf);
    }
}

void FreeSwitchNetwork::firePlayDone(const QString &conf, const QString &file, qint64 playedMs)
{
    const int rate = soundFiles.value(file).rate;
    // Example: 2500 ms at 8000 Hz gives 20000 samples, 2 seconds and 2500 milliseconds.
    const qint64 samples = playedMs * rate / 1000;
    int size = 0;
    // Looked up without conference(), so no conference is created here. A conference that is gone
    // reports size 0.
    for (const Conference &c : qAsConst(running))
        if (c.name == conf)
            size = c.members.size();
    fire(playEventHeaders(QStringLiteral("play-file-done"), conf, networkDomain, size, file,
                          {{QStringLiteral("seconds"), QString::number(samples / rate)},
                           {QStringLiteral("milliseconds"), QString::number(samples / (rate / 1000))},
                           {QStringLiteral("samples"), QString::number(samples)}}));
}

void FreeSwitchNetwork::finishPlayback(const QString &conf)
{
    // Ends the current file at once, as if it had played its full length. Does nothing when
    // nothing is playing.
    const QString file = playingFile(conf);
    if (!file.isEmpty())
        endPlaying(conf, soundFiles.value(file).lengthMs);
}

QByteArray FreeSwitchNetwork::dbCommand(const QString &args)
{
    dropIfAsked(QStringLiteral("db"));
    // Replies of the key-value module: "+OK" without a line feed, or "!err!" for a malformed request.
    const QStringList f = separateDbFields(args);
    // keyValueFailure is one-shot. The request is still parsed, and the flag is cleared even when
    // it forces the error.
    if (std::exchange(keyValueFailure, false))
        return "!err!";
    const QString verb = f.value(0).toLower();
    // The key is "<realm>/<key>": "insert/r/k/v" stores "v" under "r/k". select answers with the
    // value, or with nothing when the key is missing.
    if (verb == QLatin1String("insert") && f.size() >= 4) {
        keyValues.insert(f[1] + QLatin1Char('/') + f[2], f[3]);
        return "+OK";
    }
    if (verb == QLatin1String("delete") && f.size() >= 2) {
        // A delete that gives only the realm removes the key "<realm>/(null)".
        keyValues.remove(f[1] + QLatin1Char('/') + f.value(2, QStringLiteral("(null)")));
        return "+OK";
    }
    if (verb == QLatin1String("select") && f.size() >= 3)
        return keyValues.value(f[1] + QLatin1Char('/') + f[2]).toUtf8();
    return "!err!";
}

QString FreeSwitchNetwork::readDirectoryFile(const QString &text, const QHash<QString, QString> &variables,
                                             Subscriber *subscriber)
{
    *subscriber = Subscriber();
    QStringList kept;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QString expanded;
        for (int i = 0; i < line.size();) {
            // Expands "$${name}", counting nested braces. For "$${a}" at position 0, the loop
            // leaves end at 5, so the name is mid(3, 1) = "a". Unknown names expand to nothing,
            // and an unclosed reference is copied as text.
            if (line.midRef(i, 3) == QLatin1String("$${")) {
                // The variable's name runs to the brace that closes this one.
                int depth = 1;
                int end = i + 3;
                for (; end < line.size() && depth > 0; ++end)
                    depth += line.at(end) == QLatin1Char('{') ? 1 : line.at(end) == QLatin1Char('}') ? -1 : 0;
                if (depth == 0) {
                    expanded += variables.value(line.mid(i + 3, end - i - 4));
                    i = end;
                    continue;
                }
            }
            expanded += line.at(i++);
        }
        // Include tags and "<?" are checked on the raw line, while x-pre-process is checked on the
        // expanded line. Each matching line is dropped whole.
        if (line.contains(QLatin1String("<include>")) || line.contains(QLatin1String("</include>")) ||
            line.contains(QLatin1String("<?")) ||
            expanded.contains(QLatin1String("x-pre-process"), Qt::CaseInsensitive))
            continue;
        kept << expanded;
    }
    QDomDocument document;
    QString parseError;
    int line = 0;
    if (!document.setContent(kept.join(QLatin1Char('\n')), &parseError, &line))
        return QStringLiteral("line %1: %2").arg(line).arg(parseError);
    const QDomElement user = document.documentElement();
    // A root other than <user> is not an error. The id stays empty, and readDirectoryFolder then
    // skips the file.
    if (user.tagName() != QLatin1String("user"))
        return QString();
    subscriber->id = user.attribute(QStringLiteral("id"));
    subscriber->groups = user.attribute(QStringLiteral("groups")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    subscriber->role = user.attribute(QStringLiteral("role"));
    subscriber->registered = false;
    const QDomNodeList variableElements = user.elementsByTagName(QStringLiteral("variable"));
    for (int i = 0; i < variableElements.size(); ++i) {
        const QDomElement variable = variableElements.at(i).toElement();
        if (variable.attribute(QStringLiteral("name")) == QLatin1String("effective_caller_id_name"))
            subscriber->name = variable.attribute(QStringLiteral("value"));
    }
    return QString();
}

QList<FreeSwitchNetwork::Subscriber> FreeSwitchNetwork::readDirectoryFolder(QString *error) const
{
    QList<Subscriber> found;
    const QDir folder(directoryFolder);
    // Files are read in name order. The first file that cannot be opened or parsed aborts the
    // whole read: the result is empty and error names that file.
    for (const QString &name : folder.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot open ") + name;
            return {};
        }
        Subscriber subscriber;
        const QString problem =
            readDirectoryFile(QString::fromUtf8(file.readAll()), globalVariables, &subscriber);
        if (!problem.isEmpty()) {
            *error = name + QLatin1Char(' ') + problem;
            return {};
        }
        if (!subscriber.id.isEmpty())
            found << subscriber;
    }
    return found;
}

QByteArray FreeSwitchNetwork::reloadCommand()
{
    dropIfAsked(QStringLiteral("reloadxml"));
    // Always "+OK [<message>]\n"; only a reload that worked says "Success" and is announced.
    QString failure = std::exchange(reloadFailure, QString());
    if (failure.isEmpty() && !directoryFolder.isEmpty()) {
        const QList<Subscriber> files = readDirectoryFolder(&failure);
        if (failure.isEmpty()) {
            for (const Subscriber &file : files) {
                const auto known = std::find_if(directory.begin(), directory.end(),
                                                [&](const Subscriber &s) { return s.id == file.id; });
                // New ids are appended. Known ids are replaced but keep their registration state.
                // Subscribers missing from the files stay in the directory.
                if (known == directory.end()) {
                    directory.append(file);
                } else {
                    const bool registered = known->registered;
                    *known = file;
                    known->registered = registered;
                }
            }
        }
    }
    if (!failure.isEmpty())
        return "+OK [" + failure.toUtf8() + "]\n";
    // The RELOADXML event goes out only after a successful reload, and after its reply.
    QTimer::singleShot(0, this, [this] { reloadXml(); });
    return "+OK [Success]\n";
}

// ---- the network's own doings

FreeSwitchNetwork::Conference &FreeSwitchNetwork::conference(const QString &name)
{
    // Creates the conference when it is missing, so callers such as findMember, leave and
    // playerCommand add an empty entry for an unknown name.
    for (Conference &c : running)
        if (c.name == name)
            return c;
    running.append(Conference{name, {}, {}});
    return running.last();
}

QString FreeSwitchNetwork::addMember(const QString &conf, const QString &number, const QString &callUuid)
{
    Member m;
    // Ids come from one counter as decimal strings, so they never repeat across conferences.
    m.id = QString::number(nextMemberId++);
    m.number = number;
    m.callUuid = callUuid.isEmpty() ? newUuid() : callUuid;
    conference(conf).members.append(m);
    return m.id;
}

QString FreeSwitchNetwork::presenceOf(const QString &number) const
{
    // A call through the telephone gateway is a loopback leg without a presence id.
    return number.contains(QLatin1Char(':')) ? QString() : uri(number);
}

FreeSwitchNetwork::Member *FreeSwitchNetwork::findMember(const QString &conf, const QString &memberId)
{
    for (Member &m : conference(conf).members)
        if (m.id == memberId)
            return &m;
    return nullptr;
}

void FreeSwitchNetwork::fire(const Headers &headers)
{
    FreeSwitchStandIn::Event ev;
    ev.name = QStringLiteral("CUSTOM");
    ev.subclass = QStringLiteral("conference::maintenance");
    for (const auto &h : headers)
        ev.add(h.first, h.second);
    // With shuffleHeaders set, the header order is randomised with shuffler, so consumers cannot
    // rely on the order.
    if (shuffleHeaders)
        std::shuffle(ev.headers.begin(), ev.headers.end(), shuffler);
    server->pushEvent(ev);
}

void FreeSwitchNetwork::createConference(const QString &name)
{
    conference(name);
    // The create event always reports size 0.
    Headers h = conferenceHeaders(name, networkDomain, 0);
    h.append({QStringLiteral("Action"), QStringLiteral("conference-create")});
    fire(h);
}

void FreeSwitchNetwork::destroyConference(const QString &name)
{
    // The headers are built before removal. Removing the player makes any pending end timer find
    // no player, so it fires nothing.
    Headers h = conferenceHeaders(name, networkDomain, 0);
    h.append({QStringLiteral("Action"), QStringLiteral("conference-destroy")});
    running.erase(
        std::remove_if(running.begin(), running.end(), [&](const Conference &c) { return c.name == name; }),
        running.end());
    players.remove(name);
    fire(h);
}

QString FreeSwitchNetwork::join(const QString &conf, const QString &number, const QString &callUuid)
{
    const QString id = addMember(conf, number, callUuid);
    // The add-member event is fired immediately, with the size including the new member.
    fireJoined(conf, id);
    return id;
}

void FreeSwitchNetwork::fireJoined(const QString &conf, const QString &memberId)
{
    const Member *m = findMember(conf, memberId);
    // A member that left before a deferred call ran gets no event.
    if (!m)
        return;
    fire(memberEventHeaders(QStringLiteral("add-member"), conf, networkDomain,
                            conference(conf).members.size(), m->id, presenceOf(m->number), m->number,
                            m->callUuid, m->canSpeak, m->talking, m->type));
}

void FreeSwitchNetwork::leave(const QString &conf, const QString &memberId)
{
    Conference &c = conference(conf);
    for (int i = 0; i < c.members.size(); ++i) {
        if (c.members[i].id != memberId)
            continue;
        const Member m = c.members.takeAt(i);
        // The del-member event reports the size after removal. An unknown id fires nothing.
        fire(memberEventHeaders(QStringLiteral("del-member"), conf, networkDomain, c.members.size(), m.id,
                                presenceOf(m.number), m.number, m.callUuid, m.canSpeak, m.talking, m.type));
        return;
    }
}

void FreeSwitchNetwork::memberAction(const QString &conf, const QString &memberId, const QString &action)
{
    Member *m = findMember(conf, memberId);
    if (!m)
        return;
    // Other actions, such as kick-member, change no state and only fire their event.
    if (action == QLatin1String("start-talking") || action == QLatin1String("stop-talking"))
        m->talking = action == QLatin1String("start-talking");
    else if (action == QLatin1String("mute-member") || action == QLatin1String("unmute-member"))
        m->canSpeak = action == QLatin1String("unmute-member");
    // Muting stops the member's talking; no stop-talking event says so.
    if (action == QLatin1String("mute-member"))
        m->talking = false;
    fire(memberEventHeaders(action, conf, networkDomain, conference(conf).members.size(), m->id,
                            presenceOf(m->number), m->number, m->callUuid, m->canSpeak, m->talking, m->type));
}

void FreeSwitchNetwork::ringing(const QString &number)
{
    FreeSwitchStandIn::Event ev;
    ev.name = QStringLiteral("CUSTOM");
    ev.subclass = QStringLiteral("alert::notify");
    ev.add(QStringLiteral("User-Name"), uri(number));
    server->pushEvent(ev);
}

void FreeSwitchNetwork::addSubscribers(const QStringList &rows)
{
    for (const QString &row : rows) {
        const QStringList f = row.split(QLatin1Char('|'));
        // Each row is split on '|'. The third field is split on ';' into a list, and the fourth is
        // true only when it is "1". Missing fields are empty.
        addSubscriber({f.value(0), f.value(1), f.value(2).split(QLatin1Char(';'), Qt::SkipEmptyParts),
                       f.value(3) == QLatin1String("1"), f.value(4)});
    }
}

void FreeSwitchNetwork::registers(const QString &id)
{
    setRegistration(id, true);
}

void FreeSwitchNetwork::unregisters(const QString &id)
{
    setRegistration(id, false);
}

void FreeSwitchNetwork::setRegistration(const QString &id, bool registered)
{
    // Every subscriber with that id is updated. The event is pushed even when no subscriber
    // matches, and only a registration carries "expires".
    for (Subscriber &subscriber : directory)
        if (subscriber.id == id)
            subscriber.registered = registered;
    FreeSwitchStandIn::Event ev;
    ev.name = QStringLiteral("CUSTOM");
    ev.subclass = registered ? QStringLiteral("sofia::register") : QStringLiteral("sofia::unregister");
    ev.add(QStringLiteral("profile-name"), QStringLiteral("internal"))
        .add(QStringLiteral("from-user"), id)
        .add(QStringLiteral("from-host"), networkDomain);
    if (registered)
        ev.add(QStringLiteral("expires"), QStringLiteral("3600"));
    server->pushEvent(ev);
}

void FreeSwitchNetwork::reloadXml()
{
    FreeSwitchStandIn::Event ev;
    // A bare RELOADXML event with no headers.
    ev.name = QStringLiteral("RELOADXML");
    server->pushEvent(ev);
}

void FreeSwitchNetwork::restartSipStack(int downMs)
{
    stopSipStack();
    // The captured counter lets a later stop or restart cancel this start: stopSipStack bumps
    // sipStackRestarts, so the timer's check fails.
    const quint64 restart = sipStackRestarts;
    reloadXml();
    QTimer::singleShot(downMs, this, [this, restart] {
        if (restart == sipStackRestarts)
            startSipStack();
    });
}

void FreeSwitchNetwork::stopSipStack()
{
    // While the stack is down, list_users lists no one.
    sipStackDown = true;
    ++sipStackRestarts;
}

void FreeSwitchNetwork::startSipStack()
{
    // Starting a stack that is already up pushes nothing. Otherwise four MODULE_LOAD events go
    // out, one for each interface.
    if (!sipStackDown)
        return;
    sipStackDown = false;
    const QList<QPair<QString, QString>> interfaces{
        {"endpoint", "sofia"}, {"api", "sofia"}, {"api", "sofia_contact"}, {"chat", "sip"}};
    for (const auto &interface : interfaces) {
        FreeSwitchStandIn::Event ev;
        ev.name = QStringLiteral("MODULE_LOAD");
        ev.add(QStringLiteral("type"), interface.first)
            .add(QStringLiteral("name"), interface.second)
            .add(QStringLiteral("key"), QStringLiteral("mod_sofia"))
            .add(QStringLiteral("filename"), QStringLiteral("/usr/lib/freeswitch/mod/mod_sofia.so"));
        server->pushEvent(ev);
    }
}
