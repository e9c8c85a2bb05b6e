// SPDX-License-Identifier: GPL-3.0-or-later
// The sample network of the one-command try-out (scripts/try-console.sh) as the console's live
// models meet it over a real socket: its directory and conferences after sign-in, the settings that
// sign the console in to it, members taking turns talking, calls that are answered, ring or fail by
// whom they reach, and the subscriber files it keeps for the console's information dialog.
#include "ConferenceListModel.h"
#include "ConferenceParticipantsModel.h"
#include "EventSocketClient.h"
#include "FreeSwitchStandIn.h"
#include "SampleNetwork.h"
#include "SignedInConsole.h"
#include "SubscriberFile.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

QString uri(const QString &id)
{
    return id + QLatin1Char('@') + kHost;
}

// The stand-in server with the sample network, and the console signed in to it as its dispatcher.
struct Stage
{
    Stage()
    {
        server.setPassword(QStringLiteral("ClueCon"));
        sample.setTalkInterval(0);
        // Rings come late enough for the console's announcement of the call to be there first, even on
        // a busy machine.
        sample.setCallTimes(1500, 2500, 3500, 3500);
        if (!server.listen())
            qFatal("stand-in server cannot listen");
        console = std::make_unique<SignedInConsole>(SampleNetwork::dispatcherId());
        console->signIn(server);
    }
    QStringList conferences() const { return conferenceText(*console->conferences, kHost); }

    FreeSwitchStandIn server;
    SampleNetwork sample{&server, kHost};
    std::unique_ptr<SignedInConsole> console;
};

// Subscribers by name within their groups.
const QStringList kTree = {
    "* 100@127.0.0.1",
    "Аварийная служба: 502@127.0.0.1,504@127.0.0.1,503@127.0.0.1,501@127.0.0.1",
    "Администрация: 703@127.0.0.1,702@127.0.0.1,701@127.0.0.1,704@127.0.0.1",
    "Диспетчерская: 101@127.0.0.1,102@127.0.0.1,100@127.0.0.1",
    "Охрана: 602@127.0.0.1,603@127.0.0.1,601@127.0.0.1",
    "Пожарная часть №1: 207@127.0.0.1,206@127.0.0.1,201@127.0.0.1,205@127.0.0.1,202@127.0.0.1,203@127.0.0.1,"
    "501@127.0.0.1,204@127.0.0.1",
    "Полиция: 404@127.0.0.1,403@127.0.0.1,405@127.0.0.1,402@127.0.0.1,401@127.0.0.1",
    "Скорая помощь: 303@127.0.0.1,302@127.0.0.1,304@127.0.0.1,305@127.0.0.1,306@127.0.0.1,301@127.0.0.1",
};
const QStringList kConferences = {"0|I|13=401/3,12=302/3m,11=201/3,10=100/3*",
                                  "конференция-1|I|18=5550123/3p,17=501/3*,16=303/3m,15=301/3,14=202/3t"};

} // namespace

class tst_samplenetwork : public QObject
{
    Q_OBJECT

private slots:
    // The console shows the whole directory by groups and both conferences with their muted and
    // talking members; the settings the try-out writes sign in as the dispatcher and watch an
    // unregistered subscriber, whose warning is raised.
    void signedInConsoleShowsTheNetwork()
    {
        Stage stage;
        QTRY_COMPARE_WITH_TIMEOUT(userTreeText(*stage.console->users), kTree, 10000);
        QTRY_COMPARE(stage.conferences(), kConferences);
        int unregistered = 0;
        for (const FreeSwitchNetwork::Subscriber &s : stage.sample.network().subscribers())
            unregistered += !s.registered;
        QCOMPARE(stage.sample.network().subscribers().size(), 32);
        QCOMPARE(unregistered, 6);

        XMLConfig settings(QStringLiteral("unused.xml"));
        stage.sample.configureConsole(settings, QStringLiteral("pw"));
        QCOMPARE(settings.Users.size(), 1);
        QCOMPARE(settings.Users.first().uri, uri(SampleNetwork::dispatcherId()));
        QVERIFY(settings.Users.first().autoStart);
        QCOMPARE(settings.Users.first().password, QStringLiteral("pw"));
        QCOMPARE(settings.LastLoggedUser, settings.Users.first().uri);
        QVERIFY(settings.ExternalUA);
        QCOMPARE(settings.PrimaryConferenceId, SampleNetwork::primaryConference());

        QSignalSpy warnings(stage.console->users, &UserListModel::setWarning);
        stage.console->users->setMandatoryUserList(settings.WarningForUser);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().first().toString().contains(uri(SampleNetwork::watchedId())),
                 qPrintable(warnings.first().first().toString()));
    }

    // Every subscriber has its file at the console's file names, which the console reads back into the
    // directory's profile; a subscriber file the console adds there joins the directory at the reload.
    void subscriberFiles()
    {
        QTemporaryDir folder;
        Stage stage;
        QString error;
        QVERIFY2(stage.sample.writeDirectory(folder.path(), &error), qPrintable(error));
        const QString pattern = folder.filePath(QStringLiteral("%1.xml"));
        int operators = 0;
        for (const FreeSwitchNetwork::Subscriber &s : stage.sample.network().subscribers()) {
            QFile file(SubscriberFile::fileName(pattern, s.id));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            const auto read = SubscriberFile::parse(QString::fromUtf8(file.readAll()), s.id, file.fileName());
            QVERIFY2(read.ok(), qPrintable(read.error));
            QCOMPARE(read.profile.displayName, s.name);
            QCOMPARE(read.profile.groups, s.groups);
            QVERIFY2(read.profile.type != SubscriberProfile::NoType, qPrintable(s.id));
            QCOMPARE(read.profile.type, SubscriberFile::typeOfRole(s.role));
            operators += read.profile.operators.size();
        }
        QVERIFY(operators > 0);

        QTRY_COMPARE_WITH_TIMEOUT(userTreeText(*stage.console->users), kTree, 10000);
        SubscriberProfile added;
        added.userId = QStringLiteral("801");
        added.groups = QStringList{QStringLiteral("Охрана")};
        added.type = SubscriberProfile::Subscriber;
        added.displayName = QStringLiteral("Новиков Пётр");
        added.password = QStringLiteral("pw-801");
        QFile file(SubscriberFile::fileName(pattern, added.userId));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(SubscriberFile::compose(added).toUtf8()) > 0);
        file.close();
        stage.console->link->sendRequest(QStringLiteral("api reloadxml\n\n"));
        const auto guards = [&] {
            return userTreeText(*stage.console->users).filter(QStringLiteral("Охрана: "));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(guards().join(QString()).contains(uri(added.userId)),
                                  qPrintable(guards().join(QString())), 10000);
    }

    // The dispatcher's own device is in the primary conference from the start, so that records can be
    // played into it at once.
    void dispatcherStartsInThePrimaryConference()
    {
        Stage stage;
        QTRY_COMPARE_WITH_TIMEOUT(stage.console->conferences->currentDispatcherConference(),
                                  SampleNetwork::primaryConference(), 10000);
    }

    // One member talks at a time, in turn through every member that may speak; muted ones never do.
    void membersTakeTurnsTalking()
    {
        Stage stage;
        QTRY_COMPARE_WITH_TIMEOUT(stage.conferences(), kConferences, 10000);
        QSet<QString> talked;
        QSet<QString> mutedTalked;
        int mostTalking = 0;
        QObject::connect(
            stage.console->link, &EventSocketClient::conferenceEvent,
            [&](const EventSocketClient::Event &event) {
                if (event.value(QStringLiteral("Action")) != QLatin1String("start-talking"))
                    return;
                const QString who = event.value(QStringLiteral("Caller-Caller-ID-Number"));
                (event.value(QStringLiteral("Speak")) == QLatin1String("true") ? talked : mutedTalked) << who;
                int talking = 0;
                for (const FreeSwitchNetwork::Conference &c : stage.sample.network().conferences())
                    for (const FreeSwitchNetwork::Member &m : c.members)
                        talking += m.talking;
                mostTalking = qMax(mostTalking, talking);
            });
        stage.sample.setTalkInterval(20);
        const QSet<QString> speakers = {"201", "401", "202", "301", "501", "pstn:5550123"};
        QTRY_COMPARE_WITH_TIMEOUT(talked, speakers, 10000);
        QVERIFY(mutedTalked.isEmpty());
        QCOMPARE(mostTalking, 1);
    }

    // A call placed as the console places it (bgapi originate, then the sendevent announcement):
    // the member rings and joins, or fails with the reason the dispatcher reads.
    void callsByWhomTheyReach_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("conference");
        QTest::addColumn<bool>("rings");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason"); // the start of a failed member's tool tip

        const int joined = ConferenceParticipantsModel::InConference;
        const int failed = ConferenceParticipantsModel::Failed;
        QTest::newRow("answers") << "206"
                                 << "0" << true << joined << "";
        QTest::newRow("answers late") << "203"
                                      << "0" << true << joined << "";
        QTest::newRow("answers into a new conference") << "206"
                                                       << "конференция-2" << true << joined << "";
        QTest::newRow("the dispatcher's own device") << "100"
                                                     << "конференция-2" << false << joined << "";
        QTest::newRow("no answer") << "204"
                                   << "0" << true << failed << "Вызываемый пользователь не отвечает";
        QTest::newRow("busy") << "207"
                              << "0" << false << failed << "Пользователь занят";
        QTest::newRow("not registered")
            << "205"
            << "0" << false << failed << "Ошибка вызова: -ERR USER_NOT_REGISTERED";
    }
    void callsByWhomTheyReach()
    {
        QFETCH(QString, who);
        QFETCH(QString, conference);
        QFETCH(bool, rings);
        QFETCH(int, state);
        QFETCH(QString, reason);

        Stage stage;
        QTRY_COMPARE_WITH_TIMEOUT(stage.conferences(), kConferences, 10000);
        if (conference != SampleNetwork::primaryConference())
            QCOMPARE(stage.console->conferences->createConference(), 2);
        const auto members = stage.console->conferences->getParticipantsModel(conference);
        QVERIFY(members);
        bool rang = false;
        QObject::connect(members.data(), &QAbstractItemModel::dataChanged, [&] {
            const QModelIndex row = members->findRow(ConferenceParticipantsModel::UriRole, uri(who));
            rang = rang || row.data(ConferenceParticipantsModel::StateRole).toInt() ==
                               ConferenceParticipantsModel::Ringing;
        });

        const QString callUuid = QStringLiteral("4b1e6c0e-0d1f-4c8e-9a53-") + who.rightJustified(12, '0');
        const QString job = stage.console->originate(conference, who, callUuid);
        QVERIFY2(!job.isEmpty() && !job.startsWith(QLatin1String("-ERR")), qPrintable(job));
        stage.console->announce(conference, uri(who), callUuid, job);

        QTRY_COMPARE_WITH_TIMEOUT(members->findRow(ConferenceParticipantsModel::UriRole, uri(who))
                                      .data(ConferenceParticipantsModel::StateRole)
                                      .toInt(),
                                  state, 10000);
        const QModelIndex row = members->findRow(ConferenceParticipantsModel::UriRole, uri(who));
        if (state == ConferenceParticipantsModel::Failed)
            QVERIFY2(row.data(Qt::ToolTipRole).toString().startsWith(reason),
                     qPrintable(row.data(Qt::ToolTipRole).toString()));
        QCOMPARE(rang, rings);
        QVERIFY(stage.sample.network().pendingCalls().isEmpty());
    }

    // A telephone-network number is dialled through the gateway and joins under it.
    void telephoneNetworkCallJoins()
    {
        Stage stage;
        QTRY_COMPARE_WITH_TIMEOUT(stage.conferences(), kConferences, 10000);
        stage.console->link->sendRequest(QStringLiteral(
            "bgapi originate {originate_timeout=30,origination_caller_id_name='0',"
            "origination_caller_id_number=0,origination_callee_id_number=pstn:5550001}"
            "[origination_uuid=4b1e6c0e-0d1f-4c8e-9a53-000005550001]loopback/5550001/pstn/XML 0 "
            "XML conference\n\n"));
        QTRY_VERIFY_WITH_TIMEOUT(stage.conferences().first().contains(QStringLiteral("=5550001/3p")), 10000);
    }
};

QTEST_MAIN(tst_samplenetwork)
#include "tst_samplenetwork.moc"
