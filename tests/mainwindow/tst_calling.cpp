// SPDX-License-Identifier: GPL-3.0-or-later
// Calling into a conference from the main window, end to end over the stand-in server: the commands
// of each call byte for byte, the member row from calling through ringing to the conference or to a
// failure with its reason, the calls that are not placed, the primary conference's quiet time, and
// the values that never reach the server.
#include "CallControl.h"
#include "ConferenceListModel.h"
#include "ConferenceListView.h"
#include "ConferencePage.h"
#include "ConferenceParticipantsModel.h"
#include "ConferenceParticipantsView.h"
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "MainWindow.h"
#include "UserListView.h"
#include "XMLConfig.h"

#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

using Members = ConferenceParticipantsModel;

const QStringList directory{"100|Диспетчер|Смена|1|dispatcher", "2002|Анна|Альфа|1|", "2003|Вера|Альфа|1|",
                            "2004|Глеб|Бета|1|"};
const QString fixedUuid = QStringLiteral("4b1e6c0e-0d1f-4c8e-9a53-0000000c0001");

QString uri(const QString &id)
{
    return ConferencePage::uri(id);
}

QString subscriberOriginate(const QString &conference, const QString &id, const QString &callUuid)
{
    return QStringLiteral("bgapi originate {originate_timeout=120,origination_caller_id_name='%1',"
                          "origination_caller_id_number=%1}[api_hangup_hook='originate loopback/%2@127.0.0.1/"
                          "answered 0',origination_uuid=%3]user/%2@127.0.0.1,[leg_delay_start=30,"
                          "origination_uuid=%4]loopback/%2@127.0.0.1/alarm %1 XML conference\n\n")
        .arg(conference, id, callUuid, CallControl::alarmLegUuid(callUuid));
}

QString announcement(const QString &conference, const QString &presence, const QString &callUuid,
                     const QString &jobUuid)
{
    return QStringLiteral(
               "sendevent\nEvent-Name: CUSTOM\nEvent-Subclass: conference::maintenance\n"
               "Conference-Name: %1\nAction: add-member\nChannel-Presence-ID: %2\nMember-ID: virtual\n"
               "Member-Type: member\nChannel-Call-UUID: %3\nMember-Job-UUID: %4\n\n")
        .arg(conference, presence, callUuid, jobUuid);
}

// How each call ends in the failure table.
enum class Failure
{
    CreateUuidDenied,
    CreateUuidUnknown,
    CreateUuidUnanswered,
    OriginateDenied,
    OriginateUnanswered,
    Busy,
    NoAnswer,
    OtherCause,
    MalformedOriginate,
};

} // namespace

Q_DECLARE_METATYPE(Failure)

class tst_calling : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dropped = false;
        f.reset(new ConferencePage);
        // The alarm is not what is checked here: its device stays unopened (a quicker window).
        config.AlarmSound = false;
        f->network.addMember(QStringLiteral("5001"), QStringLiteral("2004"));
        QVERIFY(f->open(directory));
    }
    void cleanup() { f.reset(); }

    // The reply slots that the event-socket client calls by name are there.
    void replySlotsResolve()
    {
        for (const char *slot : {"doCallToConference(QString,QVariant)", "saveCallJobId(QString,QVariant)",
                                 "callAnnounced(QString,QVariant)"})
            QVERIFY2(f->window->metaObject()->indexOfMethod(slot) >= 0, slot);
    }

    // A subscriber selected in the tree is called into the selected conference: create_uuid, the
    // originate under that identifier, the announcement with the job; the row goes calling,
    // ringing, in conference.
    void subscriberCall()
    {
        f->select("5001");
        const int from = f->wireSize();
        QStringList trail;
        watchStates("5001", uri("2002"), trail);
        emit userView()->callToConference(QSet<QString>{uri("2002")});
        QTRY_COMPARE(f->network.pendingCalls().size(), 1);
        const FreeSwitchNetwork::Call call = f->network.pendingCalls().first();
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::Calling));
        QCOMPARE(f->wire(from),
                 (QStringList{"api create_uuid\n\n", subscriberOriginate("5001", "2002", call.callUuid),
                              announcement("5001", uri("2002"), call.callUuid, call.jobUuid)}));
        QCOMPARE(f->member("5001", uri("2002")).data(Members::CallUuidRole).toString(), call.callUuid);
        QCOMPARE(f->member("5001", uri("2002")).data(Members::JobUuidRole).toString(), call.jobUuid);

        f->network.ring(call.callUuid);
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::Ringing));
        f->network.answer(call.callUuid);
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::InConference));
        QCOMPARE(trail, (QStringList{"1", "2", "3"}));
        QCOMPARE(f->members("5001")->rowCount(), 2);
        QCOMPARE(f->member("5001", uri("2002")).data(Qt::ToolTipRole).toString(), QString());
    }

    // A number called through the gateway: one loopback leg in the gateway's context, the gateway
    // and the number as callee and presence; no ringing notice, then in the conference.
    void numberThroughTheGateway()
    {
        const int from = f->wireSize();
        const QString number = QStringLiteral("+79001234567");
        QStringList trail;
        watchStates("5001", number, trail);
        QVERIFY(QMetaObject::invokeMethod(f->window, "callToConference", Q_ARG(QString, "5001"),
                                          Q_ARG(QString, number), Q_ARG(bool, true)));
        QTRY_COMPARE(f->network.pendingCalls().size(), 1);
        const FreeSwitchNetwork::Call call = f->network.pendingCalls().first();
        QTRY_COMPARE(f->state("5001", number), int(Members::Calling));
        QCOMPARE(
            f->wire(from),
            (QStringList{"api create_uuid\n\n",
                         "bgapi originate {originate_timeout=120,origination_caller_id_name='5001',"
                         "origination_caller_id_number=5001,origination_callee_id_number=pstn:+79001234567}"
                         "[origination_uuid=" +
                             call.callUuid + "]loopback/+79001234567/pstn/XML 5001 XML conference\n\n",
                         announcement("5001", "pstn:" + number, call.callUuid, call.jobUuid)}));
        QCOMPARE(call.number, "pstn:" + number);
        QVERIFY(f->member("5001", number).data(Members::PstnRole).toBool());
        f->network.ring(call.callUuid);
        f->network.answer(call.callUuid, FreeSwitchNetwork::Answer::JoinFirst);
        QTRY_COMPARE(f->state("5001", number), int(Members::InConference));
        QCOMPARE(trail, (QStringList{"1", "3"}));
        QCOMPARE(f->members("5001")->rowCount(), 2);
    }

    // A number through the gateway is one member whichever way the console learns of it, by its
    // event or from the conference list after a reload: the same address, the same row, and no
    // second call of it.
    void numberInTheConferenceAfterAReload()
    {
        const QString number = QStringLiteral("+74957771234");
        const QString id = f->network.join(QStringLiteral("5001"), "pstn:" + number);
        QTRY_COMPARE(f->state("5001", number), int(Members::InConference));
        QVERIFY(f->reload());
        QCOMPARE(f->member("5001", number).data(Members::MemberIdRole).toString(), id);
        QCOMPARE(f->member("5001", number).data().toString(), number);
        QCOMPARE(f->members("5001")->rowCount(), 2);
        const int from = f->wireSize();
        QVERIFY(QMetaObject::invokeMethod(f->window, "callToConference", Q_ARG(QString, "5001"),
                                          Q_ARG(QString, number), Q_ARG(bool, true)));
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from), QStringList());
    }

    void failures_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<bool>("originated");
        QTest::addColumn<QString>("callUuid"); // the row's call identifier; "real": the server's
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("quietTime"); // the primary conference's 10 s started
        const QString noAnswer = QStringLiteral("Ошибка вызова: нет ответа от сервера");
        QTest::newRow("create_uuid not allowed")
            << Failure::CreateUuidDenied << false << "Ошибка вызова: -ERR permission denied"
            << "Ошибка вызова: -ERR permission denied" << false;
        QTest::newRow("create_uuid unknown")
            << Failure::CreateUuidUnknown << false << "Ошибка вызова: -ERR create_uuid Command not found!"
            << "Ошибка вызова: -ERR create_uuid Command not found!" << false;
        QTest::newRow("create_uuid unanswered")
            << Failure::CreateUuidUnanswered << false << noAnswer << noAnswer << false;
        QTest::newRow("originate not allowed") << Failure::OriginateDenied << true << "real"
                                               << "Ошибка вызова: -ERR permission denied" << false;
        QTest::newRow("originate unanswered")
            << Failure::OriginateUnanswered << true << "real" << noAnswer << false;
        QTest::newRow("busy") << Failure::Busy << true << "real"
                              << "Пользователь занят" << true;
        QTest::newRow("no answer") << Failure::NoAnswer << true << "real"
                                   << "Вызываемый пользователь не отвечает" << true;
        QTest::newRow("another cause") << Failure::OtherCause << true << "real"
                                       << "Ошибка вызова: -ERR DESTINATION_OUT_OF_ORDER\n"
                                       << true;
        QTest::newRow("malformed originate")
            << Failure::MalformedOriginate << true << "real"
            << "Ошибка вызова: " + QString::fromLatin1(FreeSwitchNetwork::originateUsage()) << true;
    }
    void failures()
    {
        QFETCH(Failure, failure);
        QFETCH(bool, originated);
        QFETCH(QString, callUuid);
        QFETCH(QString, reason);
        QFETCH(bool, quietTime);
        f->server.setApiHandler(QStringLiteral("create_uuid"),
                                [](const QString &) { return fixedUuid.toUtf8(); });
        switch (failure) {
        case Failure::CreateUuidDenied:
            f->server.setCommandDenied(QStringLiteral("create_uuid"), true);
            break;
        case Failure::CreateUuidUnknown:
            f->server.removeApiHandler(QStringLiteral("create_uuid"));
            break;
        case Failure::CreateUuidUnanswered:
            dropConnectionOn("api create_uuid");
            break;
        case Failure::OriginateDenied:
            f->server.setCommandDenied(QStringLiteral("originate"), true);
            break;
        case Failure::OriginateUnanswered:
            dropConnectionOn("bgapi originate");
            break;
        case Failure::MalformedOriginate:
            // As a server answers an originate it cannot read.
            f->server.setBackgroundHandler(
                QStringLiteral("originate"), [this](const QString &job, const QString &args) {
                    f->server.pushBackgroundJob(job, QStringLiteral("originate"), args,
                                                FreeSwitchNetwork::originateUsage());
                });
            break;
        default:
            break;
        }
        LogCapture log;
        const int from = f->wireSize();
        f->select("0");
        emit userView()->callToConference(QSet<QString>{uri("2002")});
        if (failure == Failure::Busy || failure == Failure::NoAnswer || failure == Failure::OtherCause) {
            QTRY_COMPARE(f->state("0", uri("2002")), int(Members::Calling));
            f->network.fail(fixedUuid, failure == Failure::Busy ? QStringLiteral("USER_BUSY")
                                       : failure == Failure::NoAnswer
                                           ? QStringLiteral("NO_ANSWER")
                                           : QStringLiteral("DESTINATION_OUT_OF_ORDER"));
        }
        QTRY_COMPARE(f->state("0", uri("2002")), int(Members::Failed));
        const QModelIndex row = f->member("0", uri("2002"));
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), reason);
        QCOMPARE(row.data(Members::CallUuidRole).toString(), callUuid == "real" ? fixedUuid : callUuid);
        QCOMPARE(f->wire(from).filter(QStringLiteral("bgapi originate")).size(), originated ? 1 : 0);
        QCOMPARE(log.lines.filter(QStringLiteral("no automatic call-in")).size(), quietTime ? 1 : 0);
        QCOMPARE(f->members("0")->rowCount(), 1);
    }

    // Calls that fail before the server places them share their reason: each still shows as its own
    // failed row.
    void failuresOfSeveralCalls()
    {
        f->server.setCommandDenied(QStringLiteral("create_uuid"), true);
        f->select("5001");
        emit userView()->callToConference(QSet<QString>{uri("2002"), uri("2003"), uri("100")});
        for (const char *id : {"2002", "2003", "100"})
            QTRY_COMPARE(f->state("5001", uri(id)), int(Members::Failed));
        QCOMPARE(f->members("5001")->rowCount(), 4);
    }

    // An address already calling, ringing or in the conference is not called again; one that
    // failed or left is. A second call of an address whose first is still on its way is not made.
    void callingAgain()
    {
        f->select("5001");
        const auto callAgain = [this] {
            emit f->console.conferences->callToConference(QStringLiteral("5001"), uri("2002"));
            return createUuids();
        };
        emit userView()->callToConference(QSet<QString>{uri("2002")});
        QCOMPARE(callAgain(), 1); // still on its way
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::Calling));
        QCOMPARE(callAgain(), 1);
        const QString first = f->network.pendingCalls().first().callUuid;
        f->network.ring(first);
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::Ringing));
        QCOMPARE(callAgain(), 1);
        f->network.answer(first);
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::InConference));
        QCOMPARE(callAgain(), 1);

        f->network.leave(QStringLiteral("5001"),
                         f->member("5001", uri("2002")).data(Members::MemberIdRole).toString());
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::Left));
        // The member view's recall of the departed member.
        auto *view = f->find<ConferenceParticipantsView>(QStringLiteral("memberView"));
        emit view->callToConference(QStringLiteral("5001"), uri("2002"), false);
        QTRY_COMPARE(createUuids(), 2);
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::Calling));
        f->network.fail(f->network.pendingCalls().first().callUuid, QStringLiteral("CALL_REJECTED"));
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::Failed));
        QCOMPARE(callAgain(), 3);
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::Calling));
        QCOMPARE(f->members("5001")->rowCount(), 2);
    }

    // No conference selected: the dispatcher is told, nothing is sent. An empty set sends nothing;
    // three addresses are three calls of their own.
    void selectionAndSets()
    {
        LogCapture log;
        auto *conferences = f->find<ConferenceListView>(QStringLiteral("conferenceView"));
        conferences->selectionModel()->blockSignals(true);
        conferences->selectionModel()->clearSelection();
        conferences->selectionModel()->blockSignals(false);
        emit userView()->callToConference(QSet<QString>{uri("2002")});
        QCOMPARE(f->boxes.size(), 1);
        QCOMPARE(f->boxes.first().text, QStringLiteral("Ошибка: не выбрана конференция"));
        QCOMPARE(f->boxes.first().icon, QMessageBox::NoIcon);
        QCOMPARE(f->boxes.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(f->boxes.first().defaultButton, QMessageBox::Ok);
        QVERIFY(log.lines.contains("MainAppFrameWindow3::callToConference(): no selected conference"));
        QCOMPARE(createUuids(), 0);

        f->select("5001");
        emit userView()->callToConference(QSet<QString>());
        QVERIFY(log.lines.contains("calling 0 user(s) to conference 5001"));
        QCOMPARE(createUuids(), 0);

        emit userView()->callToConference(QSet<QString>{uri("2002"), uri("2003"), uri("100")});
        QVERIFY(log.lines.contains("calling 3 user(s) to conference 5001"));
        QTRY_COMPARE(f->network.pendingCalls().size(), 3);
        QStringList called;
        QSet<QString> callUuids;
        for (const FreeSwitchNetwork::Call &call : f->network.pendingCalls()) {
            called << call.number;
            callUuids << call.callUuid;
            QCOMPARE(call.args + "\n\n", subscriberOriginate("5001", call.number, call.callUuid).mid(16));
        }
        called.sort();
        QCOMPARE(called, (QStringList{"100", "2002", "2003"}));
        QCOMPARE(callUuids.size(), 3);
        QCOMPARE(createUuids(), 3);
        for (const char *id : {"2002", "2003", "100"})
            QTRY_COMPARE(f->state("5001", uri(id)), int(Members::Calling));
        QCOMPARE(f->boxes.size(), 1);
    }

    // An accepted call into the primary conference starts the 10 s during which the console does not
    // call itself in, and a later one starts them again; calls into other conferences and refused
    // originates leave them alone.
    void primaryQuietTime()
    {
        auto *quiet = f->find<QTimer>(QStringLiteral("primaryCallTimer"));
        LogCapture log;
        f->select("5001");
        emit userView()->callToConference(QSet<QString>{uri("2002")});
        QTRY_COMPARE(f->state("5001", uri("2002")), int(Members::Calling));
        QVERIFY(!quiet->isActive());

        f->select("0");
        emit userView()->callToConference(QSet<QString>{uri("2003")});
        QTRY_COMPARE(f->state("0", uri("2003")), int(Members::Calling));
        QVERIFY(quiet->isActive());
        QCOMPARE(quiet->interval(), 10000);
        QVERIFY(quiet->isSingleShot());

        f->server.setCommandDenied(QStringLiteral("originate"), true);
        emit userView()->callToConference(QSet<QString>{uri("2004")});
        QTRY_COMPARE(f->state("0", uri("2004")), int(Members::Failed));
        f->server.setCommandDenied(QStringLiteral("originate"), false);
        QCOMPARE(log.lines.filter(QStringLiteral("no automatic call-in")).size(), 1);

        // Once the first quiet time has run a while, another call starts it again.
        QTRY_VERIFY_WITH_TIMEOUT(quiet->remainingTime() < 8000, 20000);
        emit userView()->callToConference(QSet<QString>{uri("2002")});
        QTRY_COMPARE(f->state("0", uri("2002")), int(Members::Calling));
        const int last =
            log.lines.lastIndexOf(QRegularExpression(QStringLiteral(".*no automatic call-in.*")));
        QCOMPARE(log.lines.filter(QStringLiteral("no automatic call-in")).size(), 2);
        const qint64 started = log.times.at(last);
        QTRY_VERIFY_WITH_TIMEOUT(!quiet->isActive(), 30000);
        QVERIFY2(LogCapture::now() - started >= earliestTimeout(10000),
                 qPrintable(QString::number(LogCapture::now() - started)));
    }

    // Values that could change what a command does never reach the server: a warning names the
    // refused value, and the call shows as failed in the console.
    void hostileValues_data()
    {
        QTest::addColumn<QString>("conference");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("pstn");
        QTest::addColumn<QString>("setting"); // "gateway", "timeout", "alarm" or none
        QTest::addColumn<QString>("refused");
        QTest::newRow("address with a second command")
            << "5001" << uri("2002") + "\n\napi shutdown" << false << ""
            << "address";
        QTest::newRow("address with a second leg")
            << "5001" << uri("2002") + ",user/2003@127.0.0.1" << false << ""
            << "address";
        QTest::newRow("address with variables") << "5001"
                                                << "{ignore_early_media=true}" + uri("2002") << false << ""
                                                << "address";
        QTest::newRow("address with an application") << "5001"
                                                     << "&park()" << false << ""
                                                     << "address";
        QTest::newRow("number with an argument") << "5001"
                                                 << "+7900 5001" << true << ""
                                                 << "address";
        QTest::newRow("number with a dial-plan path") << "5001"
                                                      << "+7900/default" << true << ""
                                                      << "address";
        QTest::newRow("conference with a blank") << "смена 2" << uri("2002") << false << ""
                                                 << "conference name";
        QTest::newRow("conference with a header") << "смена\nAction: del-member" << uri("2002") << false << ""
                                                  << "conference name";
        QTest::newRow("gateway setting with a path") << "5001"
                                                     << "+7900" << true << "gateway"
                                                     << "gateway";
        QTest::newRow("negative call timeout") << "5001" << uri("2002") << false << "timeout"
                                               << "number";
        QTest::newRow("negative loud-alarm delay") << "5001" << uri("2002") << false << "alarm"
                                                   << "number";
    }
    void hostileValues()
    {
        QFETCH(QString, conference);
        QFETCH(QString, address);
        QFETCH(bool, pstn);
        QFETCH(QString, setting);
        QFETCH(QString, refused);
        if (conference != QLatin1String("5001")) {
            f->network.createConference(conference);
            QTRY_VERIFY(f->conference(conference).isValid());
        }
        if (setting == QLatin1String("gateway"))
            config.TelephoneGateway = QStringLiteral("pstn/x");
        else if (setting == QLatin1String("timeout"))
            config.CallTimeout = -1;
        else if (setting == QLatin1String("alarm"))
            config.AlarmDelay = -30;
        LogCapture log;
        const int from = f->wireSize();
        QVERIFY(QMetaObject::invokeMethod(f->window, "callToConference", Q_ARG(QString, conference),
                                          Q_ARG(QString, address), Q_ARG(bool, pstn)));
        // Whatever the call would send is on the wire before the answer to a later request.
        ReplyRecorder later;
        f->console.link->sendRequest(QStringLiteral("api version\n\n"), &later, "reply", QVariant());
        QTRY_COMPARE(later.replies.size(), 1);
        QCOMPARE(f->wire(from), QStringList());
        QCOMPARE(log.lines.filter(QStringLiteral(": refused ") + refused + ' ').size(), 1);
        QCOMPARE(f->state(conference, address), int(Members::Failed));
        QCOMPARE(f->member(conference, address).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Ошибка вызова: недопустимое значение в команде вызова"));
    }

    // A value holding a marker goes into every command as it is; no later fill reaches it.
    void valueHoldingAMarker()
    {
        const QString conference = QStringLiteral("к%2");
        f->network.createConference(conference);
        QTRY_VERIFY(f->conference(conference).isValid());
        const int from = f->wireSize();
        emit f->console.conferences->callToConference(conference, uri("2002"));
        QTRY_COMPARE(f->state(conference, uri("2002")), int(Members::Calling));
        const FreeSwitchNetwork::Call call = f->network.pendingCalls().first();
        QCOMPARE(call.conference, conference);
        QCOMPARE(f->wire(from),
                 (QStringList{"api create_uuid\n\n", subscriberOriginate(conference, "2002", call.callUuid),
                              announcement(conference, uri("2002"), call.callUuid, call.jobUuid)}));
    }

private:
    UserListView *userView() { return f->find<UserListView>(QStringLiteral("userView")); }

    // Every state the address's row takes, as it takes it.
    void watchStates(const QString &conference, const QString &address, QStringList &trail)
    {
        const auto model = f->members(conference);
        const auto look = [this, conference, address, &trail] {
            const int now = f->state(conference, address);
            if (now >= 0 && (trail.isEmpty() || trail.last() != QString::number(now)))
                trail << QString::number(now);
        };
        // A row is inserted before its first state is written: its changes tell the states it takes.
        connect(model.data(), &QAbstractItemModel::dataChanged, this, look);
    }

    // The calls begun so far, once every request made before has reached the server.
    int createUuids()
    {
        ReplyRecorder later;
        f->console.link->sendRequest(QStringLiteral("api version\n\n"), &later, "reply", QVariant());
        if (!waitUntil([&] { return !later.replies.isEmpty(); }))
            return -1;
        return f->wire(0).filter(QStringLiteral("api create_uuid")).size();
    }
    // The server takes the first command that begins so, and the connection drops before its reply.
    void dropConnectionOn(const QByteArray &command)
    {
        connect(&f->server, &FreeSwitchStandIn::commandReceived, this,
                [this, command](const QByteArray &raw) {
                    if (!raw.startsWith(command) || dropped)
                        return;
                    dropped = true;
                    f->server.setWithholdReplies(true);
                    QTimer::singleShot(0, &f->server, [this] {
                        f->server.resetConnections();
                        f->server.setWithholdReplies(false);
                    });
                });
    }

    std::unique_ptr<ConferencePage> f;
    bool dropped = false;
};

QTEST_MAIN(tst_calling)
#include "tst_calling.moc"
