// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the dispatcher's headset in the primary conference, end to end over the stand-in server:
// for each connection mode, what the console sends when a member enters or leaves the primary
// conference, when its own call fails, when it leaves its last conference, when its SIP account
// registers again and when the settings are saved; the second before a failed call is tried again;
// the forced mode's transfer with every kind of answer, and one lost on its way; a member entering
// while the conference list is on its way; and the modes' critical log lines.
#include "ConferencePage.h"
#include "ConnectionModes.h"
#include "Globals.h"
#include "MainWindow.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QComboBox>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Members = ConferenceParticipantsModel;

QString uri(const QString &id)
{
    return ConferencePage::uri(id);
}

// The console calling itself into the primary conference.
const QStringList callIn{"create_uuid", "originate 100 -> 0", "announce 100@127.0.0.1 -> 0"};

// Forced mode finds the console in no conference when a member enters: only this critical line (its
// own rule calls the console back).
const QString consoleNowhere = QStringLiteral("MainAppFrameWindow3::userEnteredConference(): диспетчер не в "
                                              "конференции в режиме подключения 'Принудительное'");

// Waits for this exact line at critical level: the test fails when it does not come.
void expectCritical(const QString &line)
{
    QTest::ignoreMessage(
        QtCriticalMsg,
        QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(line) + QLatin1Char('$')));
}

enum class Trigger
{
    NonPrivilegedEnters,
    PstnMemberEnters,
    PrivilegedEnters,
    EntersInQuietTime,
    EntersWhileConsoleElsewhere,
    LastNonPrivilegedLeaves,
    OnlyPrivilegedLeave,
    LeavesAnotherConference,
    ConsoleLeavesItsLastConference,
    OwnCallFails,
    RegistersAgain,
    SettingsSaved
};

} // namespace

Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(FreeSwitchNetwork::ListRace)

class tst_primaryconference : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        f.reset(new ConferencePage);
        // The alarm is not what is checked here: its device stays unopened (a quicker window).
        config.AlarmSound = false;
        // The console "100" (a dispatcher), subscribers of role default, technician and dispatcher.
        QVERIFY(f->open({"100|Диспетчер|Смена|1|dispatcher", "2002|Анна|Альфа|1|",
                         "2005|Техник|Альфа|1|technician", "2006|Борис|Альфа|1|",
                         "2007|Вера|Смена|1|dispatcher"}));
    }
    void cleanup() { f.reset(); }

    void replySlotResolves()
    {
        QVERIFY(f->window->metaObject()->indexOfMethod("transferResult(QString,QVariant)") >= 0);
    }

    // What each mode sends on each trigger (the console's member id stands for <console>).
    void modes_data()
    {
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("sent");
        const QStringList none;
        const char *const modeNames[] = {"manual", "auto", "permanent", "forced"};
        const auto row = [&](const char *name, Trigger trigger, const QList<QStringList> &perMode) {
            for (int mode = 0; mode < 4; ++mode)
                QTest::addRow("%s, %s", name, modeNames[mode]) << trigger << mode << perMode.at(mode);
        };
        row("a non-privileged member enters", Trigger::NonPrivilegedEnters, {none, callIn, none, none});
        row("a number through the gateway enters", Trigger::PstnMemberEnters, {none, callIn, none, none});
        row("a technician enters", Trigger::PrivilegedEnters, {none, none, none, none});
        row("a non-privileged member enters in the quiet time", Trigger::EntersInQuietTime,
            {none, none, none, none});
        row("a member enters, the console elsewhere", Trigger::EntersWhileConsoleElsewhere,
            {none, none, none, {"conference 5001 transfer 0 <console>"}});
        row("the last non-privileged member leaves", Trigger::LastNonPrivilegedLeaves,
            {none, {"conference 0 kick <console>"}, none, none});
        row("a technician leaves, only privileged members were ever there", Trigger::OnlyPrivilegedLeave,
            {none, none, none, none});
        row("a member leaves another conference, the last non-privileged one there",
            Trigger::LeavesAnotherConference, {none, none, none, none});
        row("the console leaves its last conference", Trigger::ConsoleLeavesItsLastConference,
            {none, none, callIn, callIn});
        row("the console's own call fails", Trigger::OwnCallFails, {none, none, callIn, callIn});
        row("the console registers again", Trigger::RegistersAgain, {none, none, callIn, callIn});
        row("the settings are saved", Trigger::SettingsSaved, {none, none, callIn, callIn});
    }
    void modes()
    {
        QFETCH(Trigger, trigger);
        QFETCH(int, mode);
        QFETCH(QStringList, sent);
        // A save sets the mode itself.
        config.SwitchToConference = trigger == Trigger::SettingsSaved ? int(ConnectionModes::Manual) : mode;
        QString console;                 // the console's member id where it is
        QPair<QString, QString> leaving; // the conference and member id of a member who leaves
        const auto members = f->members("0");
        // A member joins; its member id once the console shows it, else nothing.
        const auto enter = [&](const QString &conference, const QString &number) {
            const QString id = f->network.join(conference, number);
            const bool shown = waitUntil(
                [&] { return f->members(conference)->findRow(Members::MemberIdRole, id).isValid(); });
            return shown ? id : QString();
        };
        // The situation the trigger meets.
        switch (trigger) {
        case Trigger::EntersInQuietTime:
            // A call into the primary conference has just been placed.
            QMetaObject::invokeMethod(f->window, "callToConference", Q_ARG(QString, "0"),
                                      Q_ARG(QString, uri("2006")), Q_ARG(bool, false));
            QTRY_COMPARE(f->state("0", uri("2006")), int(Members::Calling));
            QVERIFY(f->find<QTimer>(QStringLiteral("primaryCallTimer"))->isActive());
            break;
        case Trigger::EntersWhileConsoleElsewhere:
            console = enter("5001", "100");
            QVERIFY(!console.isEmpty());
            break;
        case Trigger::LastNonPrivilegedLeaves:
        case Trigger::ConsoleLeavesItsLastConference:
            console = enter("0", "100");
            QVERIFY(!console.isEmpty());
            if (trigger == Trigger::LastNonPrivilegedLeaves)
                QVERIFY(!enter("0", "2002").isEmpty());
            break;
        case Trigger::OnlyPrivilegedLeave:
            console = enter("0", "100");
            leaving = {"0", enter("0", "2005")};
            QVERIFY(!console.isEmpty() && !leaving.second.isEmpty());
            break;
        case Trigger::LeavesAnotherConference:
            console = enter("0", "100");
            QVERIFY(!console.isEmpty() && !enter("0", "2002").isEmpty());
            leaving = {"5001", enter("5001", "2006")};
            QVERIFY(!leaving.second.isEmpty());
            break;
        case Trigger::OwnCallFails:
            QMetaObject::invokeMethod(f->window, "callToConference", Q_ARG(QString, "0"),
                                      Q_ARG(QString, dispatcherUri), Q_ARG(bool, false));
            QTRY_COMPARE(f->state("0", dispatcherUri), int(Members::Calling));
            break;
        case Trigger::RegistersAgain:
            f->network.unregisters(QStringLiteral("100"));
            QTRY_VERIFY(!f->console.users->userEntries().value(dispatcherUri).registered);
            break;
        default:
            break;
        }
        QVERIFY(f->settle());
        LogCapture log;
        const int from = f->wireSize();
        const bool entersWhileNowhere =
            mode == ConnectionModes::Forced &&
            (trigger == Trigger::NonPrivilegedEnters || trigger == Trigger::PstnMemberEnters ||
             trigger == Trigger::PrivilegedEnters || trigger == Trigger::EntersInQuietTime);
        if (entersWhileNowhere)
            expectCritical(consoleNowhere);

        switch (trigger) {
        case Trigger::NonPrivilegedEnters:
        case Trigger::EntersInQuietTime:
        case Trigger::EntersWhileConsoleElsewhere:
            QVERIFY(!enter("0", "2002").isEmpty());
            break;
        case Trigger::PstnMemberEnters:
            QVERIFY(!enter("0", "pstn:+79001234567").isEmpty());
            break;
        case Trigger::PrivilegedEnters:
            QVERIFY(!enter("0", "2005").isEmpty());
            break;
        case Trigger::LastNonPrivilegedLeaves:
            f->network.leave("0", members->findMember(uri("2002"), [](int) { return true; })
                                      .data(Members::MemberIdRole)
                                      .toString());
            QTRY_COMPARE(f->state("0", uri("2002")), int(Members::Left));
            break;
        case Trigger::OnlyPrivilegedLeave:
        case Trigger::LeavesAnotherConference:
            f->network.leave(leaving.first, leaving.second);
            QTRY_COMPARE(f->members(leaving.first)
                             ->findRow(Members::MemberIdRole, leaving.second)
                             .data(Members::StateRole)
                             .toInt(),
                         int(Members::Left));
            break;
        case Trigger::ConsoleLeavesItsLastConference:
            f->network.leave("0", console);
            QTRY_VERIFY(!f->console.conferences->isDispatcherInAnyConference());
            break;
        case Trigger::OwnCallFails:
            f->network.fail(f->network.pendingCalls().first().callUuid, QStringLiteral("USER_BUSY"));
            QTRY_COMPARE(f->state("0", dispatcherUri), int(Members::Failed));
            break;
        case Trigger::RegistersAgain:
            f->network.registers(QStringLiteral("100"));
            QTRY_VERIFY(f->console.users->userEntries().value(dispatcherUri).registered);
            break;
        case Trigger::SettingsSaved: {
            // The mode chosen on the settings page and saved.
            auto *modeCombo = f->find<QComboBox>(QStringLiteral("connectionModeCombo"));
            modeCombo->setCurrentIndex((mode + 1) % 4);
            modeCombo->setCurrentIndex(mode);
            f->press(QStringLiteral("saveButton1"));
            QCOMPARE(config.SwitchToConference, mode);
            break;
        }
        }
        sent.replaceInStrings(QStringLiteral("<console>"), console);
        if (!sent.isEmpty())
            QVERIFY2(waitUntil([&] { return f->commands(from) == sent; }),
                     qPrintable(f->commands(from).join(" | ")));
        if (trigger == Trigger::EntersWhileConsoleElsewhere && mode == ConnectionModes::Forced)
            QTRY_VERIFY(f->console.conferences->isDispatcherInConference("0"));
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from), sent);
        QCOMPARE(log.contains(consoleNowhere), entersWhileNowhere);

        // A failed call of its own is tried again only after a second.
        const int failed = log.indexOf(QStringLiteral("error connecting to primary conference:"));
        QCOMPARE(failed >= 0, trigger == Trigger::OwnCallFails && ConnectionModes::keepsConsoleIn(mode));
        if (failed >= 0) {
            QCOMPARE(log.lines.at(failed),
                     QStringLiteral(
                         "error connecting to primary conference: Пользователь занят Will retry in 1 sec."));
            const int retry = log.indexOf(QStringLiteral("dispatcherLeftConference()"), failed);
            QVERIFY(retry > failed);
            QVERIFY2(log.times.at(retry) - log.times.at(failed) >= 1000,
                     qPrintable(QString::number(log.times.at(retry) - log.times.at(failed))));
        }
        QCOMPARE(f->boxes.size(), 0);
    }

    // Only the console's own call into the primary conference is tried again: its call into another
    // conference fails first and arms nothing. One warning, and one retry a second later.
    void retryOnlyForThePrimaryConference_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("permanent") << int(ConnectionModes::Permanent);
        QTest::newRow("forced") << int(ConnectionModes::Forced);
    }
    void retryOnlyForThePrimaryConference()
    {
        QFETCH(int, mode);
        config.SwitchToConference = mode;
        for (const char *conference : {"5001", "0"})
            QVERIFY(QMetaObject::invokeMethod(f->window, "callToConference", Q_ARG(QString, conference),
                                              Q_ARG(QString, dispatcherUri), Q_ARG(bool, false)));
        QTRY_COMPARE(f->state("0", dispatcherUri), int(Members::Calling));
        QTRY_COMPARE(f->state("5001", dispatcherUri), int(Members::Calling));
        QVERIFY(f->settle());
        LogCapture log;
        const int from = f->wireSize();
        for (const char *conference : {"5001", "0"}) {
            for (const FreeSwitchNetwork::Call &call : f->network.pendingCalls())
                if (call.conference == conference)
                    f->network.fail(call.callUuid, QStringLiteral("USER_BUSY"));
            QTRY_COMPARE(f->state(conference, dispatcherUri), int(Members::Failed));
        }
        QVERIFY2(waitUntil([&] { return f->commands(from) == callIn; }),
                 qPrintable(f->commands(from).join(" | ")));
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from), callIn);
        QCOMPARE(log.lines.filter(QStringLiteral("error connecting to primary conference:")).size(), 1);
        QCOMPARE(
            log.lines.filter(QRegularExpression(QStringLiteral("^dispatcherLeftConference\\(\\)$"))).size(),
            1);
    }

    // A member enters the primary conference while the console's conference list is on its way (a
    // reload): its event comes before the reply, or after a reply that lists it already. Either way
    // the member has one row and the automatic mode calls the console in once.
    void entryWhileTheListIsOnItsWay_data()
    {
        QTest::addColumn<FreeSwitchNetwork::ListRace>("race");
        QTest::newRow("event first") << FreeSwitchNetwork::ListRace::EventFirst;
        QTest::newRow("list first") << FreeSwitchNetwork::ListRace::ListFirst;
    }
    void entryWhileTheListIsOnItsWay()
    {
        QFETCH(FreeSwitchNetwork::ListRace, race);
        config.SwitchToConference = ConnectionModes::Automatic;
        const int from = f->wireSize();
        f->network.joinAtNextList(QStringLiteral("0"), QStringLiteral("2002"), race);
        QVERIFY(f->reload());
        QTRY_COMPARE(f->state("0", dispatcherUri), int(Members::Calling));
        QVERIFY(f->settle());
        QCOMPARE(f->rows("0"), (QStringList{"2002/3", "100/1"}));
        QCOMPARE(
            f->commands(from).filter(QRegularExpression(QStringLiteral("^(create_uuid|originate|announce)"))),
            callIn);
        QVERIFY(f->conference("0").data(ConferenceListModel::HasNonPrivilegedRole).toBool());
    }

    // The automatic mode finds the console in the primary conference, but the conference list does not
    // hold it (no server reply removes it; a list that disagrees with the membership could): a member
    // leaving is logged at critical level, and nothing is sent.
    void memberLeavesWithoutAPrimaryRow()
    {
        config.SwitchToConference = ConnectionModes::Automatic;
        f->network.join(QStringLiteral("0"), QStringLiteral("100"));
        QTRY_VERIFY(f->console.conferences->isDispatcherInConference("0"));
        QVERIFY(f->settle());
        const auto members = f->members("0"); // the member view may still show them
        QVERIFY(f->console.conferences->removeRow(f->conference("0").row()));
        const int from = f->wireSize();
        expectCritical(
            QStringLiteral("MainAppFrameWindow3::userLeftConference(): cannot find primary conference"));
        emit f->console.conferences->userLeftConference(QStringLiteral("0"), uri("2002"));
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from), QStringList());
    }

    // The console entering the primary conference ends the quiet time of an earlier call.
    void consoleEnteringEndsTheQuietTime()
    {
        auto *quiet = f->find<QTimer>(QStringLiteral("primaryCallTimer"));
        QMetaObject::invokeMethod(f->window, "callToConference", Q_ARG(QString, "0"),
                                  Q_ARG(QString, uri("2006")), Q_ARG(bool, false));
        QTRY_VERIFY(quiet->isActive());
        f->network.join(QStringLiteral("5001"), QStringLiteral("100"));
        QTRY_VERIFY(f->console.conferences->isDispatcherInConference("5001"));
        QVERIFY(quiet->isActive());
        f->network.join(QStringLiteral("0"), QStringLiteral("100"));
        QTRY_VERIFY(!quiet->isActive());
    }

    // Forced mode: one transfer for the console's member id in its conference, answered "+OK Member":
    // no box, and no call of its own when it leaves the old conference; the transfer counts as on its
    // way until the console is seen entering the primary conference. A second member entering
    // meanwhile sends no second transfer.
    void forcedTransfer()
    {
        config.SwitchToConference = ConnectionModes::Forced;
        const QString console = f->network.join(QStringLiteral("5001"), QStringLiteral("100"));
        QTRY_VERIFY(f->console.conferences->isDispatcherInConference("5001"));
        QVERIFY(f->settle());
        const int from = f->wireSize();
        QStringList seen;
        connect(f->console.conferences, &ConferenceListModel::dispatcherLeftConference, this,
                [&](const QString &conference) {
                    seen << "left " + conference + (f->window->transferPending() ? " pending" : "");
                });
        connect(f->console.conferences, &ConferenceListModel::userEnteredConference, this,
                [&](const QString &conference, const QString &address) {
                    if (address == dispatcherUri)
                        seen << "entered " + conference + (f->window->transferPending() ? " pending" : "");
                });

        f->network.join(QStringLiteral("0"), QStringLiteral("2002"));
        f->network.join(QStringLiteral("0"), QStringLiteral("2007"));
        QTRY_VERIFY(f->console.conferences->isDispatcherInConference("0"));
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from), QStringList{"conference 5001 transfer 0 " + console});
        QCOMPARE(seen, (QStringList{"left 5001 pending", "entered 0"}));
        QVERIFY(!f->window->transferPending());
        QVERIFY(!f->find<QTimer>(QStringLiteral("transferTimer"))->isActive());
        QCOMPARE(f->boxes.size(), 0);
        QVERIFY(f->state("0", dispatcherUri) == Members::InConference);
        QCOMPARE(f->state("5001", dispatcherUri), int(Members::Left));
    }

    // Forced mode: the server accepts the transfer, but the console's leg ends on its way and never
    // joins the primary conference. A member entering meanwhile finds the console in no conference
    // with its transfer on the way: the critical line, and nothing sent. The transfer counts as on its
    // way for 10 s only (not waited for: the bound's timer is run out); then the console, in no
    // conference, is called back in.
    void transferLostOnTheWay()
    {
        config.SwitchToConference = ConnectionModes::Forced;
        const QString console = f->network.join(QStringLiteral("5001"), QStringLiteral("100"));
        QTRY_VERIFY(f->console.conferences->isDispatcherInConference("5001"));
        QVERIFY(f->settle());
        f->network.loseNextTransferredMember();
        const int from = f->wireSize();
        const QStringList transfer{"conference 5001 transfer 0 " + console};
        f->network.join(QStringLiteral("0"), QStringLiteral("2002"));
        QTRY_VERIFY(!f->console.conferences->isDispatcherInAnyConference());
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from), transfer);
        QVERIFY(f->window->transferPending());
        auto *bound = f->find<QTimer>(QStringLiteral("transferTimer"));
        QVERIFY(bound);
        QVERIFY(bound->isActive());
        QVERIFY(bound->isSingleShot());
        QCOMPARE(bound->interval(), 10000);

        {
            LogCapture log;
            expectCritical(consoleNowhere);
            const QString member = f->network.join(QStringLiteral("0"), QStringLiteral("2006"));
            QTRY_VERIFY(f->members("0")->findRow(Members::MemberIdRole, member).isValid());
            QVERIFY(f->settle());
            QVERIFY(log.contains(consoleNowhere));
            QCOMPARE(f->commands(from), transfer);
            QVERIFY(f->window->transferPending());
            QVERIFY(bound->isActive());
        }

        QMetaObject::invokeMethod(bound, "timeout");
        QVERIFY(!f->window->transferPending());
        QVERIFY(waitUntil([&] { return f->commands(from).size() == 4; }));
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from), transfer + callIn);
        QCOMPARE(f->boxes.size(), 0);
    }

    // A transfer the server refuses, or one left unanswered, is shown in a warning box; the transfer
    // counts as on its way until the box is closed, and no longer afterwards.
    void failedTransfer_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << true
                                 << "Ошибка перевода в основную конференцию: -ERR No Member %1 in conference "
                                    "5001.\n";
        QTest::newRow("no answer") << false << "Ошибка перевода в основную конференцию: ";
    }
    void failedTransfer()
    {
        QFETCH(bool, answered);
        QFETCH(QString, text);
        config.SwitchToConference = ConnectionModes::Forced;
        const QString console = f->network.join(QStringLiteral("5001"), QStringLiteral("100"));
        QTRY_VERIFY(f->console.conferences->isDispatcherInConference("5001"));
        if (answered)
            f->network.conference(QStringLiteral("5001")).members.clear(); // gone unannounced
        else
            f->network.dropNextReplyTo(QStringLiteral("conference"));
        bool pendingWhileShown = false;
        MessageBoxes::setTestHandler([&](const MessageBoxes::Box &box) {
            f->boxes << box;
            pendingWhileShown = f->window->transferPending();
            return QMessageBox::Ok;
        });
        LogCapture log;
        f->network.join(QStringLiteral("0"), QStringLiteral("2002"));
        QTRY_COMPARE(f->boxes.size(), 1);
        QCOMPARE(f->boxes.first().icon, QMessageBox::Warning);
        QCOMPARE(f->boxes.first().text, text.arg(console));
        QVERIFY(pendingWhileShown);
        QVERIFY(!f->window->transferPending());
        QVERIFY(log.lines.contains("MainAppFrameWindow3::transferResult(): conference trancfer error: " +
                                   text.arg(console).section(": ", 1)));
    }

    // The reply of servers up to 1.6, without "+OK ", is a transfer carried out as well.
    void transferReplyOfOlderServers()
    {
        QVERIFY(QMetaObject::invokeMethod(f->window, "transferResult",
                                          Q_ARG(QString, "OK Member '14' sent to conference 0.\n"),
                                          Q_ARG(QVariant, QVariant())));
        QCOMPARE(f->boxes.size(), 0);
    }

private:
    std::unique_ptr<ConferencePage> f;
};

QTEST_MAIN(tst_primaryconference)
#include "tst_primaryconference.moc"
