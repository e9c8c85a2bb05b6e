// SPDX-License-Identifier: GPL-3.0-or-later
// Conference events and background-job results as the server delivers them, the member model they
// write, and the delayed removal of failed and departed members.
#include "ConferenceFixture.h"
#include "DeferredAutoDelete.h"

#include <QRandomGenerator>

#include <memory>

using namespace fixture;

namespace {
// The test clock, in seconds as a plain number. init installs fakeClock as the job-result clock,
// so creation times and expiry passes read this value; jobResultExpiry moves it and then puts it
// back.
qint64 fakeNow = 1765700000;
qint64 fakeClock()
{
    return fakeNow;
}

// dataChanged carries top-left, bottom-right and the role list, so the roles are its third
// argument.
QVector<int> roles(const QList<QVariant> &dataChangedArgs)
{
    return dataChangedArgs.at(2).value<QVector<int>>();
}
} // namespace

// Each test gets a fresh Environment from init and loses it in cleanup, so no model state passes
// from one test to the next.
class tst_conferenceevents : public QObject
{
    Q_OBJECT
    std::unique_ptr<Environment> env;

    // Conference events are handed straight to the list model's handler.
    void apply(const EventSocketClient::Event &e) { env->model->conferenceEvent(e); }
    // Job results reach the models through the client's signal, as in the running console.
    void job(const QString &jobUuid, const QString &body,
             const QString &command = QStringLiteral("originate"))
    {
        // The command defaults to originate; other commands are passed where a test checks what
        // the models do with them.
        emit esl->backgroundJob(jobResult(jobUuid, body, command));
    }

private slots:
    void init()
    {
        env = std::make_unique<Environment>();
        // Set on every init, since the clock is a static of JobResult shared by all list models.
        ConferenceListModel::JobResult::clock = fakeClock;
    }
    void cleanup()
    {
        // The environment goes before the delays are reset. With both delays back at 0, a
        // following test schedules no removals unless it sets them, as keptWithoutDelay shows.
        env.reset();
        config.DisplayFailedCalls = 0;
        config.DisplayDisconnected = 0;
    }

    void memberModelBasics()
    {
        const auto members = env->members("0");
        QVERIFY(members->insertRow(0));
        const QModelIndex row = members->index(0, 0);
        // A freshly inserted row is in state 3, may speak, is neither talking nor recallable, and
        // has empty text in every text role checked below.
        QCOMPARE(row.data(ConferenceParticipantsModel::StateRole).toInt(), 3);
        QCOMPARE(row.data(ConferenceParticipantsModel::CanSpeakRole).toBool(), true);
        QCOMPARE(row.data(ConferenceParticipantsModel::TalkingRole).toBool(), false);
        QCOMPARE(row.data(ConferenceParticipantsModel::RecallableRole).toBool(), false);
        for (int role : {0, 3, 256, 257, 258, 262, 263})
            QVERIFY(row.data(role).toString().isEmpty());
        // Rows are selectable and enabled but not editable.
        QCOMPARE(members->flags(row), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

        QSignalSpy changed(members.data(), &QAbstractItemModel::dataChanged);
        // The recallable role (264) is reported only when a state step changes it. Going from 3 to
        // 5 makes the row recallable and 5 to 1 undoes that; 1 to 2 leaves it as it was, so only
        // the state role goes out.
        members->setData(row, 5, ConferenceParticipantsModel::StateRole);
        QCOMPARE(roles(changed.takeFirst()), (QVector<int>{259, 264}));
        members->setData(row, 1, ConferenceParticipantsModel::StateRole);
        QCOMPARE(roles(changed.takeFirst()), (QVector<int>{259, 264}));
        members->setData(row, 2, ConferenceParticipantsModel::StateRole);
        QCOMPARE(roles(changed.takeFirst()), QVector<int>{259});
        QTest::ignoreMessage(QtCriticalMsg, "ConferenceParticipantsModel::setData(): unsupported role 264");
        // Recallability follows from the state and cannot be set: setData refuses the role and
        // logs a critical message.
        QVERIFY(!members->setData(row, true, ConferenceParticipantsModel::RecallableRole));
        QTest::ignoreMessage(QtWarningMsg,
                             "ConferenceParticipantsModel::participantIndex(): access to nonexistent "
                             "member 99");
        // An unknown member id gives an invalid index and a warning naming that id.
        QVERIFY(!members->participantIndex("99").isValid());
    }

    // The life of a call placed by the console: announced, ringing, answered, talking, muted, gone.
    void placedCallLifecycle()
    {
        // The states met here are 1 calling, 2 ringing, 3 in the conference and 6 gone. In the
        // dump, t marks talking and m muted.
        SignalLog log(env->model);
        QStringList statesSeenOnEntry;
        // Records the row's state at the moment the window is told of the entry; for the join into
        // conference 0 that must still be the ringing state 2.
        connect(env->model, &ConferenceListModel::userEnteredConference, this,
                [&](QString conf, QString who) {
                    const auto m = env->members(conf);
                    const QModelIndex r = m->findRow(ConferenceParticipantsModel::UriRole, who);
                    statesSeenOnEntry << r.data(ConferenceParticipantsModel::StateRole).toString();
                });
        apply(conferenceEvent("conference-create", "0"));
        // The announcement leaves a row with member id virtual in state 1 and records its job
        // under j-1.
        apply(placeholder("0", uri("2002"), "c-1", "j-1"));
        // The other conference's calling row of the same subscriber rings too.
        env->model->conferenceEvent(conferenceEvent("conference-create", "5001"));
        apply(placeholder("5001", uri("2002"), "c-2", "j-2"));
        QCOMPARE(dump(*env->model), (QStringList{"0|A|virtual=2002/1", "5001|A|virtual=2002/1"}));
        // The job entry keeps the conference, the address and its creation time, taken from the
        // fake clock.
        QCOMPARE(env->model->jobResultMap().value("j-1").conference, QStringLiteral("0"));
        QCOMPARE(env->model->jobResultMap().value("j-1").uri, uri("2002"));
        QCOMPARE(env->model->jobResultMap().value("j-1").created, fakeNow);

        apply(ringing(uri("2002")));
        QCOMPARE(dump(*env->model), (QStringList{"0|A|virtual=2002/2", "5001|A|virtual=2002/2"}));
        apply(ringing(uri("2002"))); // only calling rows ring

        // The tooltip set on the placeholder survives the join, which shows that add-member takes
        // over the calling row rather than adding one. The row keeps its job j-1 and gets member
        // id 14 and the event's call identifier.
        env->members("0")->setData(env->members("0")->index(0, 0), "earlier", Qt::ToolTipRole);
        apply(addMember("0", "14", uri("2002")));
        QCOMPARE(dump(*env->model).first(), QStringLiteral("0|A|N|14=2002/3"));
        const QModelIndex row = env->members("0")->index(0, 0);
        QCOMPARE(row.data(ConferenceParticipantsModel::JobUuidRole).toString(), QStringLiteral("j-1"));
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), QStringLiteral("earlier"));
        QCOMPARE(row.data(ConferenceParticipantsModel::CallUuidRole).toString(), QStringLiteral("call-14"));
        QCOMPARE(row.data().toString(), QStringLiteral("Абонент 2002"));
        QCOMPARE(statesSeenOnEntry, QStringList{"2"});

        apply(memberAction("start-talking", "0", "14"));
        QCOMPARE(dump(*env->model).first(), QStringLiteral("0|A|N|14=2002/3t"));
        // The server stops a member's talking when it mutes it, and says so only in the mute event.
        apply(memberAction("mute-member", "0", "14", false));
        QCOMPARE(dump(*env->model).first(), QStringLiteral("0|A|N|14=2002/3m"));
        apply(memberAction("unmute-member", "0", "14"));
        QCOMPARE(dump(*env->model).first(), QStringLiteral("0|A|N|14=2002/3"));

        // Leaving keeps the row, now in state 6, and the log holds one entry and one exit for
        // conference 0.
        apply(memberAction("del-member", "0", "14"));
        QCOMPARE(dump(*env->model).first(), QStringLiteral("0|A|N|14=2002/6"));
        QCOMPARE(log.take(), (QStringList{"userIn:0:2002", "userOut:0:2002"}));

        // Destroy keeps rows and members; create again reactivates the same row.
        apply(conferenceEvent("conference-destroy", "0"));
        QCOMPARE(dump(*env->model).first(), QStringLiteral("0|I|14=2002/6"));
        apply(conferenceEvent("conference-create", "0"));
        QCOMPARE(dump(*env->model).first(), QStringLiteral("0|A|14=2002/6"));
        // There are still two conference rows: the second create for 0 added no duplicate.
        QCOMPARE(env->model->rowCount(), 2);
    }

    // One server event is one change of the member's row (so one repaint), except where the window
    // is told of a join in between and must see the row before its new state.
    void oneChangePerEvent_data()
    {
        // Each row gives the role lists of the successive dataChanged signals that one event
        // causes on the conference's member model.
        QTest::addColumn<EventSocketClient::Event>("ev");
        QTest::addColumn<QString>("conf");
        QTest::addColumn<QList<QVector<int>>>("changes");
        const QVector<int> join{0, 256, 257, 258, 259, 260, 261, 262, 265, 266};
        // A plain join of a new member is one change. A placed call's announcement differs in
        // carrying 263 and not 266.
        QTest::newRow("join") << addMember("5001", "14", uri("2002")) << "5001" << QList<QVector<int>>{join};
        QTest::newRow("placed call") << placeholder("5001", uri("2002"), "c-1", "j-1") << "5001"
                                     << QList<QVector<int>>{{0, 256, 257, 258, 259, 260, 261, 262, 263, 265}};
        // A call already failed at announcement adds the tooltip (3) and the recallable role (264)
        // to the same single change.
        QTest::newRow("call failed before placing")
            << placeholder("5001", uri("2002"), "-ERR USER_NOT_REGISTERED", "") << "5001"
            << QList<QVector<int>>{{0, 3, 256, 257, 258, 259, 260, 261, 262, 265, 264}};
        // Here the state role comes alone, in a second change, after the first has carried
        // everything else.
        QTest::newRow("join of the primary conference, announced to the window")
            << addMember("0", "14", uri("2002")) << "0"
            << QList<QVector<int>>{{0, 256, 257, 258, 260, 261, 262, 265, 266}, {259}};
        // Muting reports two roles. The second is the one start-talking reports, because muting
        // also ends talking.
        QTest::newRow("mute") << memberAction("mute-member", "5001", "10", false) << "5001"
                              << QList<QVector<int>>{{260, 261}};
        QTest::newRow("talking") << memberAction("start-talking", "5001", "10") << "5001"
                                 << QList<QVector<int>>{{261}};
        // Leaving changes the state and recallability, the same pair a failure changes.
        QTest::newRow("leave") << memberAction("del-member", "5001", "10") << "5001"
                               << QList<QVector<int>>{{259, 264}};
    }
    void oneChangePerEvent()
    {
        QFETCH(EventSocketClient::Event, ev);
        QFETCH(QString, conf);
        QFETCH(QList<QVector<int>>, changes);
        // Conference 5001 is listed first with member 10 at 2003, the member the mute, talk and
        // leave rows act on. The spy is made afterwards, so the listing's own changes are not
        // counted.
        env->model->conferenceListReceived(xmlList({conference("5001", {member("10", "2003")})}), {});
        QSignalSpy changed(env->members(conf).data(), &QAbstractItemModel::dataChanged);
        apply(ev);
        QList<QVector<int>> seen;
        for (const auto &args : changed)
            seen << roles(args);
        QCOMPARE(seen, changes);
    }
    void listedMemberIsOneChange()
    {
        env->model->conferenceListReceived(xmlList({conference("5001", {member("10", "2003")})}), {});
        QSignalSpy changed(env->members("5001").data(), &QAbstractItemModel::dataChanged);
        // Listing the same member again with other flags updates its row in one change, and the
        // dump then shows it muted and talking.
        env->model->conferenceListReceived(
            xmlList({conference("5001", {member("10", "2003", FreeSwitchNetwork::xmlFlags(false, true))})}),
            {});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(roles(changed.first()), (QVector<int>{0, 256, 257, 258, 259, 260, 261, 265, 266}));
        QCOMPARE(dump(*env->model).last(), QStringLiteral("5001|I|10=2003/3mt"));
    }

    void addMemberVariants_data()
    {
        QTest::addColumn<EventSocketClient::Event>("ev");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("signals_");
        QTest::addColumn<bool>("dispatcherIn");

        // A ghost member adds no row. When the usual address field is empty, the member's address
        // falls back to Caller-Caller-ID-Number.
        QTest::newRow("ghost") << addMember("5001", "14", uri("2002"), {{"Member-Ghost", "TRUE"}})
                               << QString() << QStringList{} << false;
        QTest::newRow("address from caller id number")
            << addMember("5001", "14", QString(), {{"Caller-Caller-ID-Number", uri("2003")}})
            << "5001|A|N|14=2003/3" << QStringList{} << false;
        // 2001 comes out privileged (*). A "pstn:" prefix is stripped and marks the row p, and the
        // dispatcher's address behind that prefix neither makes the row privileged nor counts as
        // an entry.
        QTest::newRow("privileged member")
            << addMember("5001", "14", uri("2001")) << "5001|A|14=2001/3*" << QStringList{} << false;
        QTest::newRow("PSTN member, dispatcher's address behind the prefix")
            << addMember("5001", "14", "pstn:" + uri("100")) << "5001|A|N|14=100/3p" << QStringList{}
            << false;
        // Only the lower-case prefix is stripped.
        QTest::newRow("prefix is case-sensitive") << addMember("5001", "14", "PSTN:5550001")
                                                  << "5001|A|N|14=PSTN:5550001/3" << QStringList{} << false;
        QTest::newRow("dispatcher enters") << addMember("5001", "14", uri("100")) << "5001|A|14=100/3*"
                                           << QStringList{"entered:5001"} << true;
        // A placeholder for the dispatcher's own address neither signals entry nor sets the
        // dispatcher's presence; only a real join does.
        QTest::newRow("dispatcher's placeholder is no entry")
            << placeholder("5001", uri("100"), "c-9", "j-9") << "5001|A|virtual=100/1" << QStringList{}
            << false;
        // A failure may arrive in either identifier field: in the call identifier here, in the job
        // identifier in the dispatcher's row. Either way the row ends in state 5, and only the
        // dispatcher's failure is reported by signal, with its failure text.
        QTest::newRow("call failed before placing")
            << placeholder("5001", uri("2002"), "-ERR USER_NOT_REGISTERED", "") << "5001|A|virtual=2002/5"
            << QStringList{} << false;
        QTest::newRow("dispatcher's call failed before placing")
            << placeholder("5001", uri("100"), "c-9", "-ERR no reply") << "5001|A|virtual=100/5"
            << QStringList{"callError:5001:-ERR no reply"} << false;
    }
    void addMemberVariants()
    {
        QFETCH(EventSocketClient::Event, ev);
        QFETCH(QString, row);
        QFETCH(QStringList, signals_);
        QFETCH(bool, dispatcherIn);
        apply(conferenceEvent("conference-create", "5001"));
        SignalLog log(env->model);
        apply(ev);
        // A ghost leaves the conference without rows, shown as the bare "5001|A|".
        QCOMPARE(dump(*env->model).last(), row.isEmpty() ? QStringLiteral("5001|A|") : row);
        QCOMPARE(log.take(), signals_);
        QCOMPARE(env->model->isDispatcherInConference("5001"), dispatcherIn);
        if (row.endsWith("/5")) {
            const QModelIndex failed = env->members("5001")->index(0, 0);
            // The failed row's tooltip is whichever field held the "-ERR" text. Its job identifier
            // stays empty even when the job field held the failure.
            QCOMPARE(failed.data(Qt::ToolTipRole).toString(),
                     QString(ev.value("Channel-Call-UUID").contains("-ERR") ? ev.value("Channel-Call-UUID")
                                                                            : ev.value("Member-Job-UUID")));
            QVERIFY(failed.data(ConferenceParticipantsModel::JobUuidRole).toString().isEmpty());
        }
    }

    void dispatcherMembership()
    {
        // Two rows share the dispatcher's address. Entry is signalled once, at the first join, and
        // each join gives a user signal. The dispatcher counts as gone only when the last of the
        // rows leaves.
        SignalLog log(env->model);
        apply(conferenceEvent("conference-create", "0"));
        apply(addMember("0", "10", uri("100")));
        apply(addMember("0", "11", uri("100")));
        QCOMPARE(log.take(), (QStringList{"entered:0", "userIn:0:100", "userIn:0:100"}));
        QCOMPARE(dump(*env->model), QStringList{"0|A|10=100/3*,11=100/3*"});
        apply(memberAction("del-member", "0", "10"));
        QCOMPARE(log.take(), QStringList{"userOut:0:100"});
        apply(memberAction("del-member", "0", "11"));
        QCOMPARE(log.take(), (QStringList{"userOut:0:100", "dispLeft:0"}));
        QVERIFY(!env->model->isDispatcherInAnyConference());
    }

    void repeatedPlaceholder()
    {
        // Conference 0 was never created here, so it shows as inactive. A second announcement with
        // the same call identifier is ignored with a debug message.
        apply(placeholder("0", uri("2002"), "c-1", "j-1"));
        QTest::ignoreMessage(QtDebugMsg,
                             "ConferenceListModel::conferenceEvent(): participant with callUUID c-1 "
                             "already in conference. Ignoring event.");
        apply(placeholder("0", uri("2002"), "c-1", "j-1"));
        QCOMPARE(dump(*env->model), QStringList{"0|I|virtual=2002/1"});
        // A second real join of the same address adds a second row.
        apply(addMember("0", "14", uri("2002")));
        apply(addMember("0", "15", uri("2002")));
        QCOMPARE(dump(*env->model), QStringList{"0|I|N|14=2002/3,15=2002/3"});
    }

    void malformedEvents()
    {
        // None of these events may change the model: a missing name, a destroy or a join for an
        // unknown conference, a leave of an unknown member, and event kinds the model does not
        // handle.
        const QStringList before = dump(*env->model);
        EventSocketClient::Event noName = conferenceEvent("add-member", "x");
        noName.remove("Conference-Name");
        QTest::ignoreMessage(QtWarningMsg, "conferenceEvent(): no 'Conference-Name' field");
        apply(noName);
        QTest::ignoreMessage(QtWarningMsg,
                             "conferenceEvent(): received conference-destroy event for nonexistent "
                             "conference 9");
        apply(conferenceEvent("conference-destroy", "9"));
        QTest::ignoreMessage(QtWarningMsg,
                             "ConferenceListModel::getParticipantsModel(): access to nonexistent "
                             "conference 9");
        apply(addMember("9", "14", uri("100")));
        QTest::ignoreMessage(QtWarningMsg,
                             "ConferenceParticipantsModel::participantIndex(): access to nonexistent "
                             "member 77");
        apply(memberAction("del-member", "0", "77"));
        apply(conferenceEvent("floor-change", "0"));
        apply(conferenceEvent("play-file-done", "0", {{"File", "/tmp/a.wav"}, {"Async", "true"}}));
        QCOMPARE(dump(*env->model), before);
        QVERIFY(!env->model->isDispatcherInAnyConference());
    }

    void failureTexts_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        // With two cause codes, the no-answer text is expected. Known codes map to fixed texts; an
        // unknown or lower-case code keeps the generic prefix and the whole body, line feed
        // included, unlike CallControl::callFailure, which trims it.
        QTest::newRow("no answer first") << "-ERR NO_ANSWER USER_BUSY\n"
                                         << "Вызываемый пользователь не отвечает";
        QTest::newRow("busy") << "-ERR USER_BUSY\n"
                              << "Пользователь занят";
        QTest::newRow("rejected") << "-ERR CALL_REJECTED\n"
                                  << "Вызов отклонен вызываемым пользователем";
        QTest::newRow("unallocated") << "-ERR UNALLOCATED_NUMBER\n"
                                     << "Вызываемый пользователь не существует";
        QTest::newRow("other") << "-ERR SUBSCRIBER_ABSENT\n"
                               << "Ошибка вызова: -ERR SUBSCRIBER_ABSENT\n";
        QTest::newRow("codes are case-sensitive") << "-ERR user_busy\n"
                                                  << "Ошибка вызова: -ERR user_busy\n";
    }
    void failureTexts()
    {
        QFETCH(QString, body);
        QFETCH(QString, text);
        // The same text reaches the placeholder's row once its job fails. The row ends in state 5,
        // recallable, with a last change of state and recallability, and the job entry's error
        // holds the text.
        QCOMPARE(ConferenceListModel::failureText(body), text);
        // The member model shows the same text on the row of the job.
        apply(placeholder("0", uri("2002"), "c-1", "j-1"));
        QSignalSpy changed(env->members("0").data(), &QAbstractItemModel::dataChanged);
        job("j-1", body);
        const QModelIndex row = env->members("0")->index(0, 0);
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), text);
        QCOMPARE(row.data(ConferenceParticipantsModel::StateRole).toInt(), 5);
        QCOMPARE(row.data(ConferenceParticipantsModel::RecallableRole).toBool(), true);
        QCOMPARE(roles(changed.last()), (QVector<int>{259, 264}));
        QCOMPARE(env->model->jobResultMap().value("j-1").error, text);
    }

    void jobResultOrders_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("resultFirst");
        QTest::addColumn<QStringList>("signals_");
        QTest::newRow("subscriber, announced first") << "2002" << false << QStringList{};
        QTest::newRow("subscriber, result first") << "2002" << true << QStringList{};
        QTest::newRow("dispatcher, announced first")
            << "100" << false << QStringList{"callError:0:Пользователь занят"};
        QTest::newRow("dispatcher, result first")
            << "100" << true << QStringList{"callError:0:Пользователь занят"};
    }
    void jobResultOrders()
    {
        QFETCH(QString, who);
        QFETCH(bool, resultFirst);
        QFETCH(QStringList, signals_);
        SignalLog log(env->model);
        // Records the row's state when the dispatcher's error is signalled; this is checked below
        // only for the announced-first order.
        QString stateAtError;
        connect(env->model, &ConferenceListModel::dispatcherCallError, this, [&] {
            stateAtError =
                env->members("0")->index(0, 0).data(ConferenceParticipantsModel::StateRole).toString();
        });
        // With the result first, the model gets a failure for a job it has not seen yet and must
        // keep it until the announcement names that job.
        if (resultFirst)
            job("j-1", "-ERR USER_BUSY\n");
        apply(placeholder("0", uri(who), "c-1", "j-1"));
        if (!resultFirst)
            job("j-1", "-ERR USER_BUSY\n");

        // Either order ends in the same failed row, in conference 0, which was never created and
        // so is inactive.
        QCOMPARE(dump(*env->model), QStringList{"0|I|virtual=" + who + "/5"});
        QCOMPARE(env->members("0")->index(0, 0).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Пользователь занят"));
        QCOMPARE(env->members("0")->index(0, 0).data(ConferenceParticipantsModel::JobUuidRole).toString(),
                 QStringLiteral("j-1"));
        // Reported once whichever came first. A job result reaches the primary conference's member
        // model first, so its row is already failed when the error is reported.
        QCOMPARE(log.take(), signals_);
        if (!signals_.isEmpty() && !resultFirst)
            QCOMPARE(stateAtError, QStringLiteral("5"));
        // A failure known at announcement is replaced by a clean entry, except for the dispatcher's call.
        if (resultFirst)
            QCOMPARE(env->model->jobResultMap().value("j-1").error,
                     who == "100" ? QStringLiteral("Пользователь занят") : QString());
    }

    void otherJobResults()
    {
        apply(placeholder("0", uri("2002"), "c-1", "j-1"));
        // A success result, and a result of another command for an unknown job, leave the job
        // map's keys as they were; the success also leaves the row calling.
        const auto before = env->model->jobResultMap().keys();
        job("j-1", "+OK c-1\n");
        job("j-2", "-ERR USER_BUSY\n", "status");
        QCOMPARE(env->model->jobResultMap().keys(), before);
        QCOMPARE(env->model->jobResultMap().value("j-1").error, QString());
        QCOMPARE(dump(*env->model), QStringList{"0|I|virtual=2002/1"});
        // The member model does not check the command: any result naming its job counts.
        job("j-1", "-ERR NO_ANSWER\n", "status");
        QCOMPARE(dump(*env->model), QStringList{"0|I|virtual=2002/5"});
        // A result without a job identifier names no row.
        apply(addMember("0", "14", uri("2003")));
        job("", "-ERR NO_ANSWER\n");
        QCOMPARE(dump(*env->model), QStringList{"0|I|N|virtual=2002/5,14=2003/3"});
    }

    void jobResultExpiry()
    {
        // The entry "old" is made at the start and "edge" one second later.
        const qint64 start = fakeNow;
        apply(placeholder("0", uri("2002"), "c-1", "old"));
        fakeNow = start + 1;
        apply(placeholder("0", uri("2003"), "c-2", "edge"));
        // At 3601 a failed originate result runs the expiry pass and is itself kept. "old", now
        // 3601 old, goes, while "edge", 3600 old, stays, so an entry lasts while its age is at
        // most 3600.
        fakeNow = start + 3601;
        job("x", "-ERR NO_ANSWER\n");
        QCOMPARE(env->model->jobResultMap().keys(), (QStringList{"edge", "x"}));
        // Only a failed originate runs the pass.
        fakeNow = start + 9000;
        // "edge" is now 8999 old yet survives, and the successful result "y" is not added either.
        job("y", "+OK c\n");
        QCOMPARE(env->model->jobResultMap().keys(), (QStringList{"edge", "x"}));
        // fakeNow is a file-level value that init does not reset, so it is put back for later
        // tests.
        fakeNow = start;
    }

    void delayedRemoval()
    {
        // Both displays last 1, short enough for the QTRY checks' default wait.
        config.DisplayFailedCalls = 1;
        config.DisplayDisconnected = 1;
        apply(conferenceEvent("conference-create", "5001"));
        // Three removals get scheduled: the failed call, member 14's departure and member 15's
        // departure. The new placeholder for 2004 then takes over 15's row.
        apply(placeholder("5001", uri("2002"), "-ERR NORMAL_TEMPORARY_FAILURE", "j-1"));
        apply(addMember("5001", "14", uri("2003")));
        apply(addMember("5001", "15", uri("2004")));
        apply(memberAction("del-member", "5001", "14"));
        // Recalled meanwhile: left alone.
        apply(memberAction("del-member", "5001", "15"));
        apply(placeholder("5001", uri("2004"), "c-4", "j-4"));
        QCOMPARE(dump(*env->model).last(),
                 QStringLiteral("5001|A|N|virtual=2002/5,14=2003/6,virtual=2004/1"));
        QCOMPARE(env->model->findChildren<DeferredAutoDelete *>().size(), 3);
        // Once the removals have run, the failed row and 14's row are gone while the recalled row
        // stays, and every removal object is gone too.
        QTRY_COMPARE(dump(*env->model).last(), QStringLiteral("5001|A|N|virtual=2004/1"));
        QTRY_COMPARE(env->model->findChildren<DeferredAutoDelete *>().size(), 0);
    }

    void delayedRemovalAfterConferenceWentAway()
    {
        config.DisplayFailedCalls = 1;
        config.DisplayDisconnected = 1;
        apply(conferenceEvent("conference-create", "5001"));
        apply(placeholder("5001", uri("2002"), "c-1", "j-1"));
        apply(addMember("5001", "14", uri("2003")));
        // QPointer turns null when the member model is destroyed; this is how the test sees the
        // model outlive its conference row and then go.
        QPointer<ConferenceParticipantsModel> members = env->members("5001").data();
        apply(memberAction("del-member", "5001", "14"));
        job("j-1", "-ERR USER_BUSY\n"); // the member model schedules this one under itself
        QCOMPARE(members->findChildren<DeferredAutoDelete *>().size(), 1);
        // The server no longer lists the conference: its row goes, the pending removals keep the model.
        env->model->conferenceListReceived(xmlList({}), {});
        QCOMPARE(env->model->rowCount(), 1);
        QVERIFY(members);
        QCOMPARE(members->rowCount(), 2);
        QTRY_VERIFY(!members);
        QCOMPARE(env->model->findChildren<DeferredAutoDelete *>().size(), 0);
    }

    // A conference ends and leaves the list while a removal of one of its members is pending; a new
    // conference takes the same name. The removal empties the old member model, which must not take
    // the new conference's row with it.
    void delayedRemovalSparesNewConferenceOfTheSameName()
    {
        config.DisplayDisconnected = 1;
        apply(conferenceEvent("conference-create", "5001"));
        apply(addMember("5001", "14", uri("2003")));
        QPointer<ConferenceParticipantsModel> old = env->members("5001").data();
        apply(memberAction("del-member", "5001", "14"));
        // The conference leaves the list with its departure removal still pending, and the new
        // 5001 then gets a member model of its own.
        env->model->conferenceListReceived(xmlList({}), {});
        QCOMPARE(dump(*env->model), QStringList{"0|I|"});
        apply(conferenceEvent("conference-create", "5001"));
        QCOMPARE(dump(*env->model), (QStringList{"0|I|", "5001|A|"}));
        QVERIFY(env->members("5001").data() != old.data());

        // When the pending removal runs it logs a critical message naming 5001; the old model then
        // goes, and the list still holds the new 5001.
        QTest::ignoreMessage(QtCriticalMsg,
                             "ConferenceParticipantsModel::removeRows(): conference 5001 not found");
        QTRY_VERIFY(!old);
        QCOMPARE(dump(*env->model), (QStringList{"0|I|", "5001|A|"}));
    }

    void pendingRemovalsAtShutdown()
    {
        // Models torn down with removals still pending free everything: a removal firing later would
        // reach whatever conference model exists by then.
        config.DisplayFailedCalls = 60;
        apply(placeholder("0", uri("2002"), "c-1", "j-1"));
        job("j-1", "-ERR USER_BUSY\n");
        apply(placeholder("0", uri("2003"), "-ERR x", ""));
        QPointer<ConferenceParticipantsModel> members = env->members("0").data();
        QCOMPARE(members->findChildren<DeferredAutoDelete *>().size(), 1);
        QCOMPARE(env->model->findChildren<DeferredAutoDelete *>().size(), 1);
        // Resetting the environment must destroy the member model at once, pending removals and
        // all.
        env.reset();
        QVERIFY(!members);
    }

    // A failed call recalled, answered and then left: the removal scheduled for the failure is for
    // another call and leaves the row to the removal of its departure.
    void delayedRemovalOfARowTakenBackIntoUse()
    {
        // The failure's removal fires after 1 and the departure's after 60, so only the first runs
        // within the test.
        config.DisplayFailedCalls = 1;
        config.DisplayDisconnected = 60;
        apply(conferenceEvent("conference-create", "5001"));
        // The failed row is recalled with c-2, joined as 14 and left, all within that one row.
        apply(placeholder("5001", uri("2002"), "-ERR NORMAL_TEMPORARY_FAILURE", "j-1"));
        apply(placeholder("5001", uri("2002"), "c-2", "j-2"));
        apply(addMember("5001", "14", uri("2002")));
        apply(memberAction("del-member", "5001", "14"));
        QCOMPARE(dump(*env->model).last(), QStringLiteral("5001|A|N|14=2002/6"));
        QCOMPARE(env->model->findChildren<DeferredAutoDelete *>().size(), 2);
        // After the failure's removal has run, the row is still there in state 6.
        QTRY_COMPARE(env->model->findChildren<DeferredAutoDelete *>().size(), 1);
        QCOMPARE(dump(*env->model).last(), QStringLiteral("5001|A|N|14=2002/6"));
    }

    // Lookups go through indexes beside the rows: whatever is done to the rows, they find what a scan
    // from the first row finds, and a row handle names its row until the row goes or is taken back
    // into use.
    void lookupsMatchAScan()
    {
        using M = ConferenceParticipantsModel;
        const auto members = env->members("0");
        // A fixed seed makes the thousand steps repeatable.
        QRandomGenerator rng(23);
        // The values include the empty string and virtual, so lookups for empty fields and for the
        // placeholders' member id are covered.
        const QStringList values{"a", "b", "virtual", "", "c"};
        const QList<int> roles{M::UriRole, M::MemberIdRole, M::CallUuidRole, M::JobUuidRole};
        // Every row carries a tag of its own (as its member type) and each handle the row's life.
        struct Held
        {
            M::RowHandle handle;
            QString tag;
            // The tag's count of revivals at the moment the handle was taken.
            int life;
        };
        QList<Held> held;
        // How often each tag's row went from failed or gone back into use; a handle stays good
        // only while this count equals its life.
        QHash<QString, int> lives;
        int tags = 0;
        const auto rowOfTag = [&](const QString &tag) {
            return members->findRow(M::MemberTypeRole, tag).row();
        };
        // The reference search: the first row from the start row on whose role value matches and,
        // when a state is given, whose state matches too; -1 when there is none.
        const auto scan = [&](int role, const QString &value, int from, int state = -1) {
            for (int row = qMax(from, 0); row < members->rowCount(); ++row) {
                const QModelIndex m = members->index(row, 0);
                if (m.data(role).toString() == value && (state < 0 || m.data(M::StateRole).toInt() == state))
                    return row;
            }
            return -1;
        };
        for (int step = 0; step < 1000; ++step) {
            const int count = members->rowCount();
            // Above 60 rows every step removes, except burst steps. Each step whose number ends in
            // 50 within its hundred is a burst of insertions. Otherwise a draw of 0 to 2 inserts,
            // 3 or 4 removes, and 5 to 9 changes a row; fewer than 3 rows always means an
            // insertion.
            const int op = count > 60 && step % 100 != 50 ? 4 : step % 100 == 50 ? 0 : rng.bounded(10);
            if (op < 3 || count < 3) {
                // At the start, anywhere, or now and then row after row after the first one, until the
                // rows there have to be numbered afresh.
                const bool afterFirst = step % 100 == 50 && count > 1;
                // On a burst with at least two rows, 30 single rows go in at row 1, each ahead of
                // the one before. Otherwise 1 to 3 rows go in, at row 0 for op 0 or at a random
                // place up to the end.
                const int at = afterFirst ? 1 : op == 0 ? 0 : rng.bounded(count + 1);
                for (int times = afterFirst ? 30 : 1; times > 0; --times) {
                    const int n = afterFirst ? 1 : 1 + rng.bounded(3);
                    QVERIFY(members->insertRows(at, n));
                    for (int i = at; i < at + n; ++i) {
                        // Each new row gets a fresh tag (t1, t2 and so on) as its member type, and
                        // a handle taken at once with the tag's current life, which lives[tag]
                        // creates as 0.
                        const QString tag = "t" + QString::number(++tags);
                        members->setData(members->index(i, 0), tag, M::MemberTypeRole);
                        held.append({members->rowHandle(members->index(i, 0)), tag, lives[tag]});
                    }
                }
            } else if (op < 5) {
                const int at = rng.bounded(count);
                // qMin keeps the count inside the model: at the last row only one row is removed.
                QVERIFY(members->removeRows(at, qMin(1 + rng.bounded(2), count - at)));
            } else {
                const QModelIndex row = members->index(rng.bounded(count), 0);
                const int before = row.data(M::StateRole).toInt();
                QMap<int, QVariant> change;
                // About a third of the lookup roles get a new value, so index entries move between
                // values as well as between rows.
                for (int role : roles)
                    if (rng.bounded(3) == 0)
                        change.insert(role, values.at(rng.bounded(values.size())));
                // The state is drawn with 3 twice as likely as the others, and privilege at even
                // odds.
                change.insert(M::StateRole, QList<int>{1, 3, 3, 5, 6}.at(rng.bounded(5)));
                change.insert(M::PrivilegedRole, rng.bounded(2) == 0);
                QVERIFY(members->setItemData(row, change));
                const int after = change.value(M::StateRole).toInt();
                // Leaving 5 or 6 for any other state is taking the row back into use, so older
                // handles to it must stop naming it.
                if ((before == 5 || before == 6) && after != 5 && after != 6)
                    ++lives[row.data(M::MemberTypeRole).toString()];
                held.append({members->rowHandle(row), row.data(M::MemberTypeRole).toString(),
                             lives[row.data(M::MemberTypeRole).toString()]});
            }

            // Start rows run up to the row count, so a search starting past the last row, which
            // must find nothing, is covered.
            const int from = rng.bounded(members->rowCount() + 1);
            for (int role : roles) {
                for (const QString &value : values) {
                    // After every step, findRow with and without a start row must agree with the
                    // scan for every role and value.
                    QCOMPARE(members->findRow(role, value).row(), scan(role, value, 0));
                    QCOMPARE(members->findRow(role, value, from).row(), scan(role, value, from));
                }
            }
            for (const QString &value : values) {
                // findMember filters on the address by a state predicate: once for gone rows from
                // the start row, and once for any state from the top.
                QCOMPARE(members
                             ->findMember(
                                 value, [](int s) { return s == M::Left; }, from)
                             .row(),
                         scan(M::UriRole, value, from, M::Left));
                QCOMPARE(members->findMember(value, [](int) { return true; }).row(),
                         scan(M::UriRole, value, 0));
            }
            // The first row that is in the conference and not privileged, or -1 when there is
            // none.
            int nonPrivileged = -1;
            for (int row = 0; row < members->rowCount() && nonPrivileged < 0; ++row) {
                const QModelIndex m = members->index(row, 0);
                if (m.data(M::StateRole).toInt() == M::InConference && !m.data(M::PrivilegedRole).toBool())
                    nonPrivileged = row;
            }
            QCOMPARE(members->firstNonPrivilegedMember().row(), nonPrivileged);
            // Every twentieth handle is checked, with the offset shifted by the step, so each
            // handle is checked now and then without the growing list slowing every step.
            for (int i = step % 20; i < held.size(); i += 20) {
                const Held &h = held.at(i);
                // A handle whose life is still current must give its tag's row, or -1 once that
                // row is removed. A handle from before a revival must give -1.
                QCOMPARE(members->rowOf(h.handle), lives.value(h.tag) == h.life ? rowOfTag(h.tag) : -1);
            }
        }
    }

    void keptWithoutDelay()
    {
        // With both delays at 0, as cleanup leaves them, a departed member and a failed call keep
        // their rows and no removal object is made.
        apply(addMember("0", "14", uri("2003")));
        apply(memberAction("del-member", "0", "14"));
        apply(placeholder("0", uri("2002"), "c-1", "j-1"));
        job("j-1", "-ERR USER_BUSY\n");
        QCOMPARE(env->model->findChildren<DeferredAutoDelete *>().size(), 0);
        QCOMPARE(dump(*env->model), QStringList{"0|I|N|14=2003/6,virtual=2002/5"});
    }
};

QTEST_MAIN(tst_conferenceevents)
#include "tst_conferenceevents.moc"
