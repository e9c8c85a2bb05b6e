// SPDX-License-Identifier: GPL-3.0-or-later
// The live models over a real socket: the event-socket client signed in to the stand-in server, the
// models wired as the entry point wires them, and a small network answering as the server does.
#include "ConferenceListModel.h"
#include "ConferenceParticipantsModel.h"
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchNetwork.h"
#include "FreeSwitchStandIn.h"
#include "SignedInConsole.h"
#include "UserListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

QString uri(const QString &id)
{
    return id + QLatin1Char('@') + kHost;
}

// A dozen subscribers in three groups (one in two of them, two not registered, two dispatchers and a
// technician); the primary conference "0" holds the dispatcher and 2002, conference 5001 a subscriber,
// a telephone-network caller and a recorder.
void populate(FreeSwitchNetwork &net)
{
    const struct
    {
        const char *id;
        const char *name;
        const char *groups;
        bool registered;
        const char *role;
    } people[] = {
        {"100", "Диспетчер", "Диспетчеры", true, "dispatcher"},
        {"2001", "Борис", "Пожарные", true, "technician"},
        {"2002", "Анна", "Пожарные", true, ""},
        {"2003", "Вера", "Пожарные;Скорая", true, ""},
        {"2004", "Глеб", "Скорая", false, ""},
        {"2005", "Дарья", "Скорая", true, ""},
        {"2006", "Егор", "Диспетчеры", true, "dispatcher"},
        {"2007", "Жанна", "Пожарные", true, ""},
        {"2008", "Зоя", "Скорая", true, ""},
        {"2009", "Игорь", "Пожарные", false, ""},
        {"2010", "Кира", "Скорая", true, ""},
        {"2011", "Лев", "Диспетчеры", true, ""},
    };
    for (const auto &p : people)
        net.addSubscriber({QString::fromUtf8(p.id), QString::fromUtf8(p.name),
                           QString::fromUtf8(p.groups).split(';'), p.registered, QString::fromUtf8(p.role)});
    net.addMember("0", "100");  // member 10
    net.addMember("0", "2002"); // member 11, muted
    net.conference("0").members.last().canSpeak = false;
    net.addMember("5001", "2005"); // member 12, talking
    net.conference("5001").members.last().talking = true;
    net.addMember("5001", "pstn:5550001");
    net.conference("5001").recordPath = QStringLiteral("/var/lib/freeswitch/recordings/5001 утро.wav");
}

const QStringList kTree = {
    "* 100@127.0.0.1",
    "Диспетчеры: 100@127.0.0.1,2006@127.0.0.1,2011@127.0.0.1",
    "Пожарные: 2002@127.0.0.1,2001@127.0.0.1,2003@127.0.0.1,2007@127.0.0.1,2009@127.0.0.1",
    "Скорая: 2003@127.0.0.1,2004@127.0.0.1,2005@127.0.0.1,2008@127.0.0.1,2010@127.0.0.1",
};
const QStringList kConferences = {"0|I|11=2002/3m,10=100/3*", "5001|I|13=5550001/3p,12=2005/3t"};

// The stand-in server with its network, and the console signed in to it.
struct Stage
{
    Stage()
    {
        server.setPassword(QStringLiteral("ClueCon"));
        populate(network);
        if (!server.listen())
            qFatal("stand-in server cannot listen");
    }
    void signIn(const QString &dispatcherId = QStringLiteral("100"))
    {
        console = std::make_unique<SignedInConsole>(dispatcherId);
        for (QAbstractItemModel *m : {static_cast<QAbstractItemModel *>(console->users),
                                      static_cast<QAbstractItemModel *>(console->conferences)})
            new QAbstractItemModelTester(m, QAbstractItemModelTester::FailureReportingMode::QtTest, m);
        console->signIn(server);
    }
    QStringList conferences() const { return conferenceText(*console->conferences, kHost); }
    QStringList tree() const { return userTreeText(*console->users); }
    QSharedPointer<ConferenceParticipantsModel> members(const QString &conf) const
    {
        return console->conferences->getParticipantsModel(conf);
    }
    int commandsStarting(const QByteArray &prefix) const
    {
        int n = 0;
        for (const QByteArray &c : server.receivedCommands())
            n += c.startsWith(prefix);
        return n;
    }

    FreeSwitchStandIn server;
    FreeSwitchNetwork network{&server, kHost};
    std::unique_ptr<SignedInConsole> console;
};

QModelIndex memberRow(const ConferenceParticipantsModel &m, const QString &who)
{
    return m.findRow(ConferenceParticipantsModel::UriRole, who);
}

} // namespace

class tst_modelsendtoend : public QObject
{
    Q_OBJECT

private slots:
    // After sign-in the models hold exactly what the server says, reached through the reply slots the
    // client invokes by name.
    void modelsMatchTheServerAfterSignIn()
    {
        Stage stage;
        stage.signIn();
        QVERIFY(stage.console->wired());
        QTRY_COMPARE_WITH_TIMEOUT(stage.tree(), kTree, 10000);
        QTRY_COMPARE(stage.conferences(), kConferences);

        // Every subscriber row: its address (256), registration (257) and name as the directory has them.
        const UserListModel &users = *stage.console->users;
        int rows = 0;
        for (int g = 1; g < users.rowCount(); ++g) {
            const QModelIndex group = users.index(g, 0);
            for (int i = 0; i < users.rowCount(group); ++i, ++rows) {
                const QModelIndex row = users.index(i, 0, group);
                const QString address = row.data(UserListModel::UriRole).toString();
                const auto it = std::find_if(
                    stage.network.subscribers().cbegin(), stage.network.subscribers().cend(),
                    [&](const FreeSwitchNetwork::Subscriber &s) { return uri(s.id) == address; });
                QVERIFY2(it != stage.network.subscribers().cend(), qPrintable(address));
                QCOMPARE(row.data(Qt::UserRole).toString(), address);
                QCOMPARE(row.data(Qt::UserRole + 1).toBool(), it->registered);
                QCOMPARE(row.data().toString(), it->name);
                QCOMPARE(users.isPrivileged(address), !it->role.isEmpty());
            }
        }
        QCOMPARE(rows, 13); // twelve subscribers, one of them in two groups
        QCOMPARE(users.index(0, 0).data().toString(), QStringLiteral("Диспетчер"));

        // Member rows: the server's ids, the console's own membership, the gateway prefix split off.
        const auto primary = stage.members("0");
        const QModelIndex self = memberRow(*primary, uri("100"));
        QCOMPARE(self.data(ConferenceParticipantsModel::MemberIdRole).toString(), QStringLiteral("10"));
        QCOMPARE(self.data().toString(), QStringLiteral("Диспетчер"));
        QCOMPARE(self.data(ConferenceParticipantsModel::MemberTypeRole).toString(), QStringLiteral("caller"));
        QVERIFY(stage.console->conferences->isDispatcherInConference("0"));
        QCOMPARE(memberRow(*stage.members("5001"), "5550001").data().toString(), "5550001");

        // Each subscriber's role and groups asked once, though 2003 is listed twice.
        QCOMPARE(stage.commandsStarting("api list_users"), 1);
        QCOMPARE(stage.commandsStarting("api user_data "), 24);
        QCOMPARE(stage.commandsStarting("api conference xml_list"), 1);
    }

    // A call placed the way the console places it (bgapi originate, then the sendevent announcement),
    // the server's job result and the join in either order, and failures before or after the
    // announcement.
    void callOutcome_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("outcome"); // "answer", "answer-join-first", or a failure cause
        QTest::addColumn<bool>("resultBeforeAnnouncement");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QStringList>("callErrors");

        QTest::newRow("answered, job result first") << "2005"
                                                    << "answer" << false << 3 << QString() << QStringList();
        QTest::newRow("answered, join first")
            << "2005"
            << "answer-join-first" << false << 3 << QString() << QStringList();
        QTest::newRow("busy, result after the announcement")
            << "2005"
            << "USER_BUSY" << false << 5 << "Пользователь занят" << QStringList();
        QTest::newRow("no answer, result before the announcement")
            << "2005"
            << "NO_ANSWER" << true << 5 << "Вызываемый пользователь не отвечает" << QStringList();
        QTest::newRow("the console's own call rejected, result after")
            << "2006"
            << "CALL_REJECTED" << false << 5 << "Вызов отклонен вызываемым пользователем"
            << QStringList{"0:Вызов отклонен вызываемым пользователем"};
        QTest::newRow("the console's own call unknown, result before")
            << "2006"
            << "UNALLOCATED_NUMBER" << true << 5 << "Вызываемый пользователь не существует"
            << QStringList{"0:Вызываемый пользователь не существует"};
    }
    void callOutcome()
    {
        QFETCH(QString, who);
        QFETCH(QString, outcome);
        QFETCH(bool, resultBeforeAnnouncement);
        QFETCH(int, state);
        QFETCH(QString, toolTip);
        QFETCH(QStringList, callErrors);

        Stage stage;
        // The console calls itself in as subscriber 2006 in the cases that test its own errors.
        stage.network.conference("0").members.clear();
        stage.signIn(who == "2006" ? who : QStringLiteral("100"));
        QTRY_COMPARE_WITH_TIMEOUT(stage.conferences(),
                                  QStringList({"0|I|", "5001|I|13=5550001/3p,12=2005/3t"}), 10000);
        const auto primary = stage.members("0");
        new QAbstractItemModelTester(primary.data(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     primary.data());
        QStringList errors;
        QObject::connect(stage.console->conferences, &ConferenceListModel::dispatcherCallError,
                         [&](const QString &c, const QString &e) { errors << c + ":" + e; });
        QSignalSpy entered(stage.console->conferences, &ConferenceListModel::userEnteredConference);

        const QString callUuid = QStringLiteral("4b1e6c0e-0d1f-4c8e-9a53-") + who.rightJustified(12, '0');
        const QString job = stage.console->originate("0", who, callUuid);
        QVERIFY2(!job.isEmpty() && !job.startsWith("-ERR"), qPrintable(job));
        QTRY_COMPARE(stage.network.pendingCalls().size(), 1);
        QCOMPARE(stage.network.pendingCalls().first().jobUuid, job);

        const bool answers = outcome.startsWith("answer");
        if (resultBeforeAnnouncement) {
            stage.network.fail(callUuid, outcome);
            QTRY_VERIFY(stage.console->conferences->jobResultMap().contains(job));
        }
        stage.console->announce("0", uri(who), callUuid, job);
        if (resultBeforeAnnouncement) {
            QTRY_VERIFY(memberRow(*primary, uri(who)).isValid());
        } else {
            QTRY_COMPARE(memberRow(*primary, uri(who)).data(ConferenceParticipantsModel::StateRole).toInt(),
                         int(ConferenceParticipantsModel::Calling));
            QCOMPARE(memberRow(*primary, uri(who)).data(ConferenceParticipantsModel::JobUuidRole).toString(),
                     job);
            stage.network.ringing(who);
            QTRY_COMPARE(memberRow(*primary, uri(who)).data(ConferenceParticipantsModel::StateRole).toInt(),
                         int(ConferenceParticipantsModel::Ringing));
            if (answers)
                stage.network.answer(callUuid, outcome == "answer" ? FreeSwitchNetwork::Answer::JobResultFirst
                                                                   : FreeSwitchNetwork::Answer::JoinFirst);
            else
                stage.network.fail(callUuid, outcome);
        }

        QTRY_COMPARE(memberRow(*primary, uri(who)).data(ConferenceParticipantsModel::StateRole).toInt(),
                     state);
        // Whatever arrives later must not change the outcome: wait for a reply sent after it all.
        ReplyRecorder replies;
        stage.console->link->sendRequest(QStringLiteral("api version\n\n"), &replies, "reply", QVariant());
        QTRY_COMPARE(replies.replies.size(), 1);
        QCOMPARE(primary->rowCount(), 1); // the placeholder's row is the member's row
        const QModelIndex row = memberRow(*primary, uri(who));
        QCOMPARE(row.data(ConferenceParticipantsModel::StateRole).toInt(), state);
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), toolTip);
        QCOMPARE(row.data(ConferenceParticipantsModel::MemberIdRole).toString(),
                 answers ? stage.network.conference("0").members.last().id : QStringLiteral("virtual"));
        QCOMPARE(row.data(ConferenceParticipantsModel::CallUuidRole).toString(), callUuid);
        QCOMPARE(errors, callErrors);
        QCOMPARE(entered.size(), answers ? 1 : 0);
    }

    // A conference list that does not come (the link drops mid-request) or is no list (the server has
    // no conference module loaded) keeps the local conferences and members; the next load, after the
    // reconnection or the module's return, brings both lists up to what the server has by then.
    void unansweredListChangesNothing_data()
    {
        QTest::addColumn<bool>("dropLink");
        QTest::newRow("link dropped mid-request") << true;
        QTest::newRow("conference module not loaded") << false;
    }
    void unansweredListChangesNothing()
    {
        QFETCH(bool, dropLink);
        Stage stage;
        stage.signIn();
        stage.console->link->setIntervalsForTesting(5000, 500, 500);
        QTRY_COMPARE_WITH_TIMEOUT(stage.conferences(), kConferences, 10000);
        QTRY_COMPARE(stage.tree(), kTree);
        QCOMPARE(stage.console->conferences->createConference(), 2);
        const QStringList before = stage.conferences();

        LogCapture log;
        if (dropLink)
            stage.network.dropNextReplyTo("conference");
        else
            stage.network.setConferenceModuleLoaded(false);
        stage.network.reloadXml();
        QVERIFY(waitUntil([&] {
            return std::any_of(log.lines.cbegin(), log.lines.cend(), [](const QString &line) {
                return line.startsWith(QLatin1String("cannot parse conference list"));
            });
        }));
        QCOMPARE(stage.conferences(), before);
        QCOMPARE(stage.tree(), kTree);

        // Meanwhile 2002 hangs up, 5001 ends and a subscriber joins the directory.
        stage.network.conference("0").members.removeLast();
        stage.network.conferences().removeLast();
        stage.network.addSubscriber({"2012", "Мария", {"Скорая"}, true, ""});
        if (!dropLink) {
            stage.network.setConferenceModuleLoaded(true);
            stage.network.reloadXml();
        }
        QTRY_COMPARE_WITH_TIMEOUT(stage.conferences(), QStringList{"0|I|10=100/3*"}, 10000);
        QStringList tree = kTree;
        tree[3] += ",2012@127.0.0.1";
        QTRY_COMPARE(stage.tree(), tree);
        QCOMPARE(stage.commandsStarting("api list_users"), 3);
        QCOMPARE(stage.commandsStarting("auth "), dropLink ? 2 : 1);
        QCOMPARE(stage.server.connectionCount(), 1);
    }

    // The server's configuration reload brings both lists up to date, through the same one connection.
    void reloadXmlReloadsBothLists()
    {
        Stage stage;
        stage.signIn();
        QTRY_COMPARE_WITH_TIMEOUT(stage.conferences(), kConferences, 10000);
        QTRY_COMPARE(stage.tree(), kTree);
        QSignalSpy left(stage.console->conferences, &ConferenceListModel::dispatcherLeftConference);

        stage.network.subscribers()[2].groups = QStringList{"Скорая"}; // 2002 moves
        stage.network.subscribers()[4].registered = true;              // 2004 registered meanwhile
        stage.network.conference("0").members.removeFirst();           // the console left, unseen
        stage.network.reloadXml();

        QTRY_COMPARE(stage.conferences(), QStringList({"0|I|11=2002/3m", "5001|I|13=5550001/3p,12=2005/3t"}));
        QTRY_COMPARE(
            stage.tree(),
            QStringList({"* 100@127.0.0.1", "Диспетчеры: 100@127.0.0.1,2006@127.0.0.1,2011@127.0.0.1",
                         "Пожарные: 2001@127.0.0.1,2003@127.0.0.1,2007@127.0.0.1,2009@127.0.0.1",
                         "Скорая: 2002@127.0.0.1,2003@127.0.0.1,2004@127.0.0.1,2005@127.0.0.1,"
                         "2008@127.0.0.1,2010@127.0.0.1"}));
        QCOMPARE(left.size(), 1);
        QCOMPARE(stage.console->conferences->isDispatcherInAnyConference(), false);
        QCOMPARE(stage.server.connectionCount(), 1);
    }

    // Member events as the server fires them (values strings, headers in no fixed order) keep the
    // lists in step: a conference made and ended, joins, talking, muting and leaving.
    void liveEvents()
    {
        Stage stage;
        stage.signIn();
        QTRY_COMPARE_WITH_TIMEOUT(stage.conferences(), kConferences, 10000);
        QSignalSpy in(stage.console->conferences, &ConferenceListModel::userEnteredConference);
        QSignalSpy out(stage.console->conferences, &ConferenceListModel::userLeftConference);

        FreeSwitchNetwork &net = stage.network;
        net.createConference("7001");
        const QString a = net.join("7001", "2007");
        const QString b = net.join("7001", "pstn:5550002");
        const QString c = net.join("0", "2010");
        net.memberAction("7001", a, "start-talking");
        net.memberAction("7001", b, "mute-member");
        net.memberAction("0", c, "mute-member");
        net.memberAction("0", c, "unmute-member");
        net.leave("0", "11");
        QTRY_COMPARE(stage.conferences(), QStringList({"0|I|N|11=2002/6m,10=100/3*," + c + "=2010/3",
                                                       "5001|I|13=5550001/3p,12=2005/3t",
                                                       "7001|A|N|" + a + "=2007/3t," + b + "=5550002/3mp"}));
        QCOMPARE(in.size(), 1); // only the primary conference's joins are announced
        QCOMPARE(out.size(), 1);
        QCOMPARE(out.first(), QVariantList({"0", uri("2002")}));

        net.destroyConference("7001");
        QTRY_COMPARE(stage.conferences().last(), "7001|I|" + a + "=2007/3t," + b + "=5550002/3mp");
    }
};

QTEST_MAIN(tst_modelsendtoend)
#include "tst_modelsendtoend.moc"
