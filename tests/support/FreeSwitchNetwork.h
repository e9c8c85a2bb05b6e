// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FreeSwitchStandIn.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// A small telephone network behind the stand-in server: the user directory (subscribers with their
// groups, role and registration) and the running conferences with their members. It answers
// "list_users", "user_data" and "conference xml_list" as the server prints them, runs "originate"
// jobs, mutes, unmutes, kicks and transfers members ("conference <c> mute|unmute|kick <id>",
// "conference <c> transfer <to> <id>"), hangs up calls and their legs ("uuid_kill"), keeps the
// key-value store ("db insert|delete|select"), reloads the directory ("reloadxml", then RELOADXML)
// and fires the conference module's events as the server delivers them.
//
// The static builders are the one place that writes each of those server formats; the tests that
// drive the models by hand use them as well. The calls (originates, ringing, answers and failures)
// are in FreeSwitchNetworkCalls.cpp.
class FreeSwitchNetwork : public QObject
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QString, QString>>;

    struct Subscriber
    {
        QString id;
        QString name;       // effective_caller_id_name
        QStringList groups; // directory groups; also the "groups" attribute, joined by ';'
        bool registered = true;
        QString role; // "role" attribute; empty: none
    };

    struct Member
    {
        QString id;
        QString number; // caller id number: a subscriber's id, or "<gateway>:<number>"
        QString callUuid;
        QString type = QStringLiteral("member");
        bool canSpeak = true;
        bool talking = false;
    };

    struct Conference
    {
        QString name;
        QList<Member> members; // in joining order (the list prints them newest first)
        QString recordPath;    // a recorder is listed when set
    };

    // One leg of an originate's dial string: its own variables ("[..]") and the endpoint it dials.
    struct Leg
    {
        QList<QPair<QString, QString>> variables;
        QString endpoint; // "user/<id>@<domain>", "loopback/<number>/<context>[/<dialplan>]"...
    };
    // An originate the console placed and the network has not finished yet, read as the server reads
    // it: arguments split on blanks (quotes removed), the dial string's variables ("{..}" for every
    // leg, "[..]" for one) and its legs (',' rung at once, '|' in turn).
    // A leg of an originate that is rung only after a delay ("[leg_delay_start=N]"): its channel is
    // there from the start under its own origination_uuid. It starts when its delay has passed, or
    // at once when no undelayed leg remains (the subscriber's device was hung up).
    struct DelayedLeg
    {
        QString uuid;
        QString endpoint;
        int delay = 0; // seconds
        bool started = false;
    };
    struct Call
    {
        QString jobUuid;
        QString callUuid;   // origination_uuid, or one the server made
        QString number;     // who joins the conference: a subscriber id, or "<gateway>:<number>"
        QString conference; // the extension the answered leg is sent to
        QString args;       // the command's arguments as received
        QList<QPair<QString, QString>> variables; // "{..}"
        QList<QList<Leg>> legs;                   // groups tried in turn, each of legs rung at once
        QStringList arguments;                    // the blank-separated arguments after the dial string
        QList<DelayedLeg> delayedLegs;            // of the first group, after its first leg
        bool firstLegUp = true;                   // the undelayed leg has not been hung up
        qint64 placedAt = 0;                      // on the network's clock, seconds
    };
    // Reads "originate <args>" as the server does; false when it would answer "-USAGE: ...".
    static bool parseOriginate(const QString &args, Call *call);
    // The background job body of an originate the server cannot read.
    static QByteArray originateUsage();
    enum class Answer
    {
        JobResultFirst, // the usual order on a real server
        JoinFirst
    };

    explicit FreeSwitchNetwork(FreeSwitchStandIn *server, const QString &domain, QObject *parent = nullptr);

    QString domain() const { return networkDomain; }
    QString uri(const QString &id) const { return id + QLatin1Char('@') + networkDomain; }

    // The directory. Changes are seen by the next list_users and user_data requests.
    void addSubscriber(const Subscriber &subscriber) { directory.append(subscriber); }
    // Subscribers written "id|name|group;group|registered (1/0)|role", one a row.
    void addSubscribers(const QStringList &rows);
    QList<Subscriber> &subscribers() { return directory; }

    // Conferences as the list shows them; these change nothing on the wire by themselves.
    Conference &conference(const QString &name);
    QList<Conference> &conferences() { return running; }
    QString addMember(const QString &conference, const QString &number, const QString &callUuid = QString());

    // Events as the server fires them (they also change what the list shows).
    void createConference(const QString &name);
    void destroyConference(const QString &name);
    QString join(const QString &conference, const QString &number, const QString &callUuid = QString());
    // A member who joins while the console's conference list is on its way: the list shows it, and
    // its add-member reaches the console either before the reply (it joined before the server read
    // the request) or after it (it joined while the server printed the list: an api command holds
    // the connection's events back until it returns).
    enum class ListRace
    {
        EventFirst,
        ListFirst
    };
    void joinAtNextList(const QString &conference, const QString &number, ListRace race)
    {
        listJoin = {conference, number, race};
    }
    void leave(const QString &conference, const QString &memberId);
    // start-talking, stop-talking, mute-member (which also stops talking), unmute-member, kick-member
    void memberAction(const QString &conference, const QString &memberId, const QString &action);
    // The server's notice (alert::notify) that a called subscriber's device rings.
    void ringing(const QString &number);
    // The device of a pending call rings: the notice for a subscriber's device; nothing for a number
    // dialled through the gateway, which gets none.
    void ring(const QString &callUuid);
    // A subscriber's device registers ("sofia::register"); the directory lists it registered from then on.
    void registers(const QString &id);
    // ... and unregisters ("sofia::unregister").
    void unregisters(const QString &id);
    // Fires RELOADXML, as the server does after a successful "reloadxml".
    void reloadXml();
    // "reload mod_sofia": RELOADXML at once, while the SIP profiles are down (list_users then prints
    // its header and nobody: it prints a user through the user's SIP contact), and the module's
    // MODULE_LOAD events ("key": "mod_sofia", one per interface) when they are back, `downMs` later.
    void restartSipStack(int downMs);
    // The SIP stack stops without an event (as in a server that starts again: its event socket is
    // up before the SIP module), and starts again with its MODULE_LOAD events; a restart's own
    // return, `downMs` later, is then void. Starting a stack that is up does nothing.
    void stopSipStack();
    void startSipStack();
    bool sipStackIsDown() const { return sipStackDown; }

    // The conference player ("conference <c> play|stop|pause_play|file_seek"): the sound files the
    // server can open, each with its length and sample rate. A file plays for its length and then
    // ends with play-file-done, or at once when the test finishes it (time passes as the test says);
    // a further file played into the same conference waits for the one before it.
    void addSoundFile(const QString &path, int lengthMs, int rate = 8000);
    void finishPlayback(const QString &conference);
    // The file a conference plays now (paused or not), empty when none.
    QString playingFile(const QString &conference) const;

    // The server's directory folder: "reloadxml" reads every *.xml file in it as the server does
    // (readDirectoryFile) and lists its users from then on; a file it cannot parse keeps the old
    // directory and is reported in the reply.
    void setDirectoryFolder(const QString &path) { directoryFolder = path; }
    // A global variable of the server, which "$${name}" in a directory file stands for.
    void setGlobalVariable(const QString &name, const QString &value) { globalVariables.insert(name, value); }
    // The server's reading of one directory file. First its pre-processing, line by line: "$${name}"
    // is replaced by the global variable (nothing when there is none); a line holding "<include>",
    // "</include>" or "<?" is dropped, and so is one holding "x-pre-process" in any letter case (an
    // instruction to the pre-processor when it follows '<', which is not run here). Then the rest is
    // parsed: a parse error in the reply's words, or the user the file holds (its id empty when the
    // file holds none).
    static QString readDirectoryFile(const QString &text, const QHash<QString, QString> &variables,
                                     Subscriber *subscriber);
    // The next "reloadxml" fails with this message (the server's "+OK [<message>]\n", no event).
    void failNextReload(const QString &message) { reloadFailure = message; }
    // The next "db" request is answered as a malformed one ("!err!").
    void failNextKeyValueRequest() { keyValueFailure = true; }
    // The key-value store: value of a realm's key, empty when there is none.
    QString dbValue(const QString &realm, const QString &key) const
    {
        return keyValues.value(realm + QLatin1Char('/') + key);
    }
    QHash<QString, QString> &keyValueStore() { return keyValues; }

    // Originates wait here until answered or failed.
    QList<Call> pendingCalls() const { return calls; }
    // Time passes for the delayed legs of the calls as the test says: they start once their delay
    // has passed on this clock.
    void passTime(int seconds);
    // Every delayed leg started so far, as "<uuid> <endpoint>", in starting order.
    QStringList startedDelayedLegs() const { return startedLegs; }
    void answer(const QString &callUuid, Answer order = Answer::JobResultFirst);
    void fail(const QString &callUuid, const QString &cause);

    // Member events carry their module headers in a fresh order each time: clients must not rely on it.
    void setShuffleHeaders(bool shuffle) { shuffleHeaders = shuffle; }
    // The next "api <command>" ("conference", "user_data", "db", "reloadxml") is never answered: the
    // connection drops instead.
    void dropNextReplyTo(const QString &command) { dropCommand = command; }
    // The next member transferred to another conference never arrives there: the server accepts the
    // transfer and the member leaves its conference, but its leg ends on the way (hung up, or refused
    // by the other conference).
    void loseNextTransferredMember() { loseTransferred = true; }
    // Without the conference module the server knows no "conference" command.
    void setConferenceModuleLoaded(bool loaded);

    // Server formats.
    static QString listUsersLine(const QString &id, const QString &domain, const QString &group,
                                 bool registered, const QString &name);
    static QString listUsersText(const QStringList &lines);
    static QString xmlFlags(bool canSpeak = true, bool talking = false, bool ghost = false);
    static QString xmlMember(const QString &id, const QString &number, const QString &flags = xmlFlags(),
                             const QString &name = QStringLiteral("Имя"),
                             const QString &uuid = QStringLiteral("8c3e34ab-bacd-44ff-9f8d-b8f37aa0bdf6"));
    static QString xmlRecorder(const QString &path);
    static QString xmlConference(const QString &name, const QStringList &members);
    static QString xmlList(const QStringList &conferences);
    // Module headers of a conference::maintenance member event, Action last.
    static Headers memberEventHeaders(const QString &action, const QString &conference, const QString &domain,
                                      int size, const QString &memberId, const QString &presence,
                                      const QString &number, const QString &callUuid, bool canSpeak = true,
                                      bool talking = false, const QString &type = QStringLiteral("member"));
    static Headers conferenceHeaders(const QString &conference, const QString &domain, int size);
    // Module headers of the player's play-file and play-file-done events, Action before File.
    static Headers playEventHeaders(const QString &action, const QString &conference, const QString &domain,
                                    int size, const QString &file, const Headers &extra = {});

signals:
    // An originate arrived; it waits in pendingCalls() until answered or failed.
    void callPlaced(const QString &callUuid);

private:
    QByteArray listUsers();
    QByteArray userData(const QString &args);
    QByteArray conferenceCommand(const QString &args);
    QByteArray memberCommand(const QStringList &words);
    QByteArray killChannel(const QString &args);
    QByteArray dbCommand(const QString &args);
    QByteArray reloadCommand();
    // The directory folder's users; an empty error when every file was read.
    QList<Subscriber> readDirectoryFolder(QString *error) const;
    QByteArray transferMember(const QString &conference, const QString &destination, const QString &memberId);
    void startDelayedLegs(Call &call, bool all);
    void setRegistration(const QString &id, bool registered);
    // The call ends unanswered: its job reports the hang-up a moment later.
    void endCall(int index);
    void originate(const QString &jobUuid, const QString &args);
    void fire(const Headers &headers);
    // The add-member event of a member the conference holds.
    void fireJoined(const QString &conference, const QString &memberId);
    void dropIfAsked(const QString &command);
    Member *findMember(const QString &conference, const QString &memberId);
    QString presenceOf(const QString &number) const;
    // The conference player.
    struct SoundFile
    {
        int lengthMs = 0;
        int rate = 8000;
    };
    struct Player
    {
        QStringList queue; // the file playing first
        qint64 baseMs = 0; // the position at the last restart of the clock
        QElapsedTimer clock;
        bool paused = false;
        quint64 generation = 0; // a change of the playing file's course cancels its end
    };
    QByteArray playerCommand(const QString &conference, const QStringList &words);
    qint64 playedMs(const Player &player) const;
    void runPlayer(const QString &conference);
    void endPlaying(const QString &conference, qint64 playedMs);
    void firePlayDone(const QString &conference, const QString &file, qint64 playedMs);

    FreeSwitchStandIn *server;
    QString networkDomain;
    QList<Subscriber> directory;
    // Address -> position in `directory`, as of the last list_users (a large directory is asked per
    // subscriber right after it).
    QHash<QString, int> directoryIndex;
    QList<Conference> running;
    QList<Call> calls;
    qint64 clockSeconds = 0;
    QStringList startedLegs;
    QHash<QString, SoundFile> soundFiles;
    QHash<QString, Player> players;
    int nextMemberId = 10;
    bool shuffleHeaders = true;
    QString dropCommand;
    struct ListJoin
    {
        QString conference; // empty: none waits
        QString number;
        ListRace race = ListRace::EventFirst;
    } listJoin;
    bool loseTransferred = false;
    QString directoryFolder;
    bool sipStackDown = false;
    quint64 sipStackRestarts = 0;
    QHash<QString, QString> globalVariables;
    QString reloadFailure;
    bool keyValueFailure = false;
    // "realm/key" -> value.
    QHash<QString, QString> keyValues;
    QRandomGenerator shuffler{20261214};
};
