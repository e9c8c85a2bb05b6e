// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the conference tests: the process-wide objects the models read, a small network
// of subscribers, and builders for the server's conference list and events in FreeSWITCH's shapes.
#pragma once

#include "../users/RecordingUserListModel.h"
#include "ConferenceListModel.h"
#include "ConferenceParticipantsModel.h"
#include "FreeSwitchNetwork.h"
#include "Globals.h"
#include "SignedInConsole.h"
#include "XMLConfig.h"

#include <QAbstractItemModelTester>
#include <QtTest>

namespace fixture {

// Test scaffolding for the conference list and participants models. Environment sets up the
// process-wide console defaults, an event socket client, a recording user list of seven
// subscribers and a recording conference model, and puts a model tester on that model and on each
// participants model. The free functions build the server's XML conference list and event-socket
// events in FreeSWITCH's header layout for a test to feed in. dump and SignalLog turn the model's
// state and its signals into text lines for comparison. Environment has to be built before the
// models are used and destroyed afterwards, because its destructor frees and clears the globals.
inline const QString host = QStringLiteral("10.0.0.5");

inline QString uri(const QString &id)
{
    return id + QLatin1Char('@') + host;
}

// Keeps outgoing server requests instead of sending them, so a test can inspect them and answer
// them by hand.
class RecordingConferenceListModel : public ConferenceListModel
{
public:
    // Requests in call order, each with its reply slot as text and the caller's context.
    QList<RecordedRequest> requests;

protected:
    void sendRequest(const QString &text, const char *replySlot, const QVariant &context) override
    {
        requests.append({text, QString::fromLatin1(replySlot), context});
    }
};

// One listed member as the server writes it; `flags` replaces the whole flags element's content.
inline QString member(const QString &id, const QString &number, const QString &flags = QString())
{
    // A default argument is a null QString and selects the standard flags, while an empty non-null
    // string produces an empty flags element; appending the id to the fixed prefix gives each
    // member a distinct value.
    return FreeSwitchNetwork::xmlMember(id, number, flags.isNull() ? FreeSwitchNetwork::xmlFlags() : flags,
                                        QStringLiteral("Имя"),
                                        QStringLiteral("8c3e34ab-bacd-44ff-9f8d-b8f37aa0bd") + id);
}

inline QString recorder()
{
    return FreeSwitchNetwork::xmlRecorder(QStringLiteral("/var/lib/freeswitch/recordings/5001.wav"));
}

inline QString conference(const QString &name, const QStringList &members)
{
    return FreeSwitchNetwork::xmlConference(name, members);
}

inline QString xmlList(const QStringList &conferences)
{
    return FreeSwitchNetwork::xmlList(conferences);
}

// A conference::maintenance event: the headers FreeSWITCH puts around the module's own, then those.
inline EventSocketClient::Event maintenanceEvent(const FreeSwitchNetwork::Headers &headers)
{
    // The fixed header values are identical in every event; only the caller's headers make one
    // event differ from another.
    EventSocketClient::Event e;
    e.insert(QStringLiteral("Event-Subclass"), QStringLiteral("conference::maintenance"));
    e.insert(QStringLiteral("Event-Name"), QStringLiteral("CUSTOM"));
    e.insert(QStringLiteral("Core-UUID"), QStringLiteral("2b8f7a2e-3c1d-4f55-9e0a-6d7c1b2a3f40"));
    e.insert(QStringLiteral("FreeSWITCH-Hostname"), QStringLiteral("pbx"));
    e.insert(QStringLiteral("Event-Date-Timestamp"), QStringLiteral("1765700000000000"));
    e.insert(QStringLiteral("Event-Sequence"), QStringLiteral("4711"));
    // Caller headers are inserted after the fixed ones.
    for (const auto &h : headers)
        e.insert(h.first, h.second);
    return e;
}

inline EventSocketClient::Event
conferenceEvent(const QString &action, const QString &conf,
                std::initializer_list<std::pair<QString, QString>> headers = {})
{
    // Action is inserted last, after any headers the caller passes.
    EventSocketClient::Event e = maintenanceEvent(FreeSwitchNetwork::conferenceHeaders(conf, host, 1));
    for (const auto &h : headers)
        e.insert(h.first, h.second);
    e.insert(QStringLiteral("Action"), action);
    return e;
}

// A real member joining: its channel data and member headers, all strings.
inline EventSocketClient::Event addMember(const QString &conf, const QString &memberId,
                                          const QString &presence,
                                          std::initializer_list<std::pair<QString, QString>> extra = {})
{
    EventSocketClient::Event e = maintenanceEvent(
        FreeSwitchNetwork::memberEventHeaders(QStringLiteral("add-member"), conf, host, 1, memberId, presence,
                                              presence.section('@', 0, 0), "call-" + memberId));
    for (const auto &h : extra)
        e.insert(h.first, h.second);
    return e;
}

// The console's own announcement of a placed call (sendevent), as delivered back.
inline EventSocketClient::Event placeholder(const QString &conf, const QString &who, const QString &callUuid,
                                            const QString &jobUuid)
{
    // The Member-ID is "virtual" rather than a number, and the job UUID is the value a later
    // jobResult carries as Job-UUID.
    EventSocketClient::Event e = conferenceEvent(QStringLiteral("add-member"), conf,
                                                 {{"Command", "sendevent CUSTOM"},
                                                  {"Channel-Presence-ID", who},
                                                  {"Channel-Call-UUID", callUuid},
                                                  {"Member-ID", "virtual"},
                                                  {"Member-Type", "member"},
                                                  {"Member-Job-UUID", jobUuid},
                                                  {"Speak", "true"},
                                                  {"Talking", "false"}});
    return e;
}

inline EventSocketClient::Event memberAction(const QString &action, const QString &conf,
                                             const QString &memberId)
{
    // Carries only the member id and type, with no flags or channel data.
    return conferenceEvent(action, conf, {{"Member-ID", memberId}, {"Member-Type", "member"}});
}

// A member event with the member's flags as the server reports them after the action.
inline EventSocketClient::Event memberAction(const QString &action, const QString &conf,
                                             const QString &memberId, bool talking, bool canSpeak = false)
{
    // The presence is always 2002's, whatever the member id, and the flags come from talking and
    // canSpeak.
    return maintenanceEvent(FreeSwitchNetwork::memberEventHeaders(
        action, conf, host, 1, memberId, uri("2002"), "2002", "call-" + memberId, canSpeak, talking));
}

// A bare alert::notify event that carries none of the maintenance headers.
inline EventSocketClient::Event ringing(const QString &who)
{
    EventSocketClient::Event e;
    e.insert(QStringLiteral("Event-Name"), QStringLiteral("CUSTOM"));
    e.insert(QStringLiteral("Event-Subclass"), QStringLiteral("alert::notify"));
    e.insert(QStringLiteral("User-Name"), who);
    return e;
}

inline EventSocketClient::Event jobResult(const QString &jobUuid, const QString &body,
                                          const QString &command = QStringLiteral("originate"))
{
    EventSocketClient::Event e;
    e.insert(QStringLiteral("Event-Name"), QStringLiteral("BACKGROUND_JOB"));
    e.insert(QStringLiteral("Core-UUID"), QStringLiteral("2b8f7a2e-3c1d-4f55-9e0a-6d7c1b2a3f40"));
    e.insert(QStringLiteral("Job-UUID"), jobUuid);
    e.insert(QStringLiteral("Job-Command"), command);
    // The argument text is the same whatever command is passed.
    e.insert(QStringLiteral("Job-Command-Arg"),
             QStringLiteral("{origination_uuid=c1}user/2002 5001 XML conference"));
    // The length counts UTF-8 bytes, not characters: "OK Имя" has six characters but nine bytes.
    e.insert(QStringLiteral("Content-Length"), QString::number(body.toUtf8().size()));
    e.insert(QStringLiteral("_body"), body);
    return e;
}

// The process-wide objects as the entry point makes them, around a small network:
// 100 the dispatcher (privileged), 2001 a technician, 2002..2006 plain subscribers.
class Environment
{
public:
    // Each step depends on the one before: the console defaults come first, and the user list is
    // filled and roled before the conference model exists.
    Environment()
    {
        setConsoleDefaults(host, QStringLiteral("100"));
        config.NewConferencePrefix = QStringLiteral("конференция-");
        esl = new EventSocketClient;
        users = new RecordingUserListModel(QStringLiteral("root"));
        userModel = users;
        QStringList rows{
            QStringLiteral("userid|context|domain|group|contact|callgroup|effective_caller_id_name|"
                           "effective_caller_id_number")};
        for (const char *id : {"100", "2001", "2002", "2003", "2004", "2005", "2006"})
            rows << QStringLiteral("%1|default|%2|default|sofia/internal/sip:%1@10.0.0.9|x|Абонент %1|%1")
                        .arg(id, host);
        // A blank line and "+OK" close the reply, as the server ends it.
        users->userListReceived(rows.join('\n') + QStringLiteral("\n\n+OK\n"), QVariant());
        // Only 100 and 2001 get roles; the rest stay plain subscribers.
        users->answerUserData({{uri("100"), "dispatcher"}, {uri("2001"), "technician"}}, {});
        model = new RecordingConferenceListModel;
        conferenceModel = model;
        // The tester is parented to the model, so it is deleted along with it.
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
        // Every member model is checked as well, from the moment its conference row appears.
        watchMembers(0, model->rowCount() - 1);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this](const QModelIndex &, int first, int last) { watchMembers(first, last); });
    }
    // Each tester is parented to its participants model and lives as long as that model, whose
    // lifetime the shared pointers elsewhere decide.
    void watchMembers(int first, int last)
    {
        for (int row = first; row <= last; ++row) {
            ConferenceParticipantsModel *m = model->participantsModelAt(row).data();
            new QAbstractItemModelTester(m, QAbstractItemModelTester::FailureReportingMode::QtTest, m);
        }
    }
    // Deletes in reverse order of creation and nulls each global, so later code finds no pointer
    // to a freed object.
    ~Environment()
    {
        delete model;
        conferenceModel = nullptr;
        delete users;
        userModel = nullptr;
        delete esl;
        esl = nullptr;
    }

    // Looks the participants model up by conference name.
    QSharedPointer<ConferenceParticipantsModel> members(const QString &conf) const
    {
        return model->getParticipantsModel(conf);
    }

    RecordingUserListModel *users;
    RecordingConferenceListModel *model;
};

// The model's state as text (see conferenceText).
inline QStringList dump(const ConferenceListModel &model)
{
    return conferenceText(model, host);
}

// Records the model's signals as text, in emission order.
class SignalLog : public QObject
{
public:
    // User URIs lose their "@host" suffix, so a join by 2002 logs "userIn:conf:2002".
    explicit SignalLog(ConferenceListModel *m)
    {
        connect(m, &ConferenceListModel::dispatcherEnteredConference, this,
                [this](QString c) { lines << "entered:" + c; });
        connect(m, &ConferenceListModel::dispatcherLeftConference, this,
                [this](QString c) { lines << "dispLeft:" + c; });
        connect(m, &ConferenceListModel::dispatcherCallError, this,
                [this](QString c, QString e) { lines << "callError:" + c + ":" + e; });
        connect(m, &ConferenceListModel::userEnteredConference, this,
                [this](QString c, QString u) { lines << "userIn:" + c + ":" + u.remove("@" + host); });
        connect(m, &ConferenceListModel::userLeftConference, this,
                [this](QString c, QString u) { lines << "userOut:" + c + ":" + u.remove("@" + host); });
        connect(m, &ConferenceListModel::callToConference, this,
                [this](QString c, QString u) { lines << "call:" + c + ":" + u.remove("@" + host); });
    }
    // Returns the lines logged so far and clears them, so the next call sees only newer signals.
    QStringList take()
    {
        QStringList out = lines;
        lines.clear();
        return out;
    }
    QStringList lines;
};

} // namespace fixture
