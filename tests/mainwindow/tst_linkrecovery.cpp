// SPDX-License-Identifier: GPL-3.0-or-later
// The console when its link to the server is down: started while the server refuses connections,
// through a server restart, and when the server stops answering in the middle of a reply while the
// connection stays open. The warning panel says so at once (with the alarm) until the console is
// signed in again and has reloaded both lists; the main log tells each drop with its cause and each
// sign-in; and the dispatcher's commands that were lost with the connection are told in a box, in the
// dispatcher's words, instead of vanishing; while the window is hidden or minimised, when it shows
// again.
#include "ConferencePage.h"
#include "ConferenceParticipantsItemDelegate.h"
#include "ConferenceParticipantsView.h"
#include "ConnectionModes.h"
#include "ErrorPanel.h"
#include "Globals.h"
#include "LinkWarning.h"
#include "LogLines.h"
#include "TestEnv.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

const QString noLink = QStringLiteral("Нет связи с сервером FreeSwitch");
const QString serverSilent = QStringLiteral("Нет ответа от сервера FreeSwitch");
const QStringList subscribers{"100|Диспетчер|Смена|1|dispatcher", "2002|Анна|Альфа|1|"};

qint64 mainLogSize()
{
    return QFileInfo(QStringLiteral("logs/main.log")).size();
}

// The main log's lines from byte `from` on, without their time: "[LEVEL  ] text".
QStringList mainLogTexts(qint64 from)
{
    QStringList out;
    for (const QString &line : logLines(QStringLiteral("logs/main.log"), from))
        out << line.mid(24);
    return out;
}

bool sounding(const ErrorPanel &panel)
{
    return panel.alarmOutput() && panel.alarmOutput()->state() != QAudio::StoppedState;
}

// The shown warning's five seconds pass at once, as the panel's timer would end them.
void elapse(ErrorPanel &panel)
{
    if (auto *timer = panel.findChild<QTimer *>(QStringLiteral("minimumTimer")))
        timer->stop();
    panel.timeout();
}

// Whether the link's warning is on the panel at each point of the way back: the sign-in, and each
// list reloaded after it.
struct WayBack
{
    QStringList seen;
    WayBack(WindowFixture &f, ErrorPanel *panel)
    {
        const auto note = [this, panel](const char *point) {
            seen << QLatin1String(point) + QStringLiteral(": ") +
                        (panel->queuedErrors().contains(noLink) ? QStringLiteral("shown")
                                                                : QStringLiteral("withdrawn"));
        };
        QObject::connect(f.console.link, &EventSocketClient::linkStateChanged, panel,
                         [note](LinkStatus::State state) {
                             if (state == LinkStatus::SignedIn)
                                 note("signed in");
                         });
        QObject::connect(f.console.users, &UserListModel::userListReloaded, panel,
                         [note] { note("subscribers"); });
        QObject::connect(f.console.conferences, &ConferenceListModel::conferenceListReloaded, panel,
                         [note] { note("conferences"); });
    }
};

// Every change of what the panel shows, in order: the warning, or "-" while it is hidden.
struct PanelHistory : QObject
{
    ErrorPanel *panel;
    QStringList shown;
    explicit PanelHistory(ErrorPanel *panel) : panel(panel)
    {
        panel->installEventFilter(this);
        note();
    }
    // A new warning sets the text, then the tool tip, then shows the panel.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent ||
            event->type() == QEvent::ToolTipChange)
            note();
        return false;
    }
    void note()
    {
        const QString now = panel->isHidden() ? QStringLiteral("-") : panel->text();
        if (shown.isEmpty() || shown.last() != now)
            shown << now;
    }
};

const QString refusedLine =
    QStringLiteral("[WARNING] Нет связи с сервером FreeSwitch (connection refused), подключение заново");

} // namespace

class tst_linkrecovery : public QObject
{
    Q_OBJECT

    using Members = ConferenceParticipantsModel;
    std::unique_ptr<ConferencePage> f;

    void click(const QModelIndex &row, bool hangUpIcon)
    {
        auto *view = f->find<ConferenceParticipantsView>(QStringLiteral("memberView"));
        view->scrollTo(row);
        const auto parts = ConferenceParticipantsItemDelegate::geometry(view->visualRect(row), false);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          (hangUpIcon ? parts.hangUp : parts.stateIcon).center());
    }

    // Anna in the primary conference and Boris in 5001, both in conference; the console keeps out of
    // the conferences by itself (manual mode). Their member ids.
    bool twoMembers(QString *anna, QString *boris)
    {
        f.reset(new ConferencePage);
        if (!f->open({"100|Диспетчер|Смена|1|dispatcher", "2002|Анна|Альфа|1|", "2003|Борис|Альфа|1|"}))
            return false;
        config.SwitchToConference = ConnectionModes::Manual;
        *anna = f->network.join(QStringLiteral("0"), QStringLiteral("2002"));
        *boris = f->network.join(QStringLiteral("5001"), QStringLiteral("2003"));
        return waitUntil([this] {
            return f->state(QStringLiteral("0"), ConferencePage::uri(QStringLiteral("2002"))) ==
                       Members::InConference &&
                   f->state(QStringLiteral("5001"), ConferencePage::uri(QStringLiteral("2003"))) ==
                       Members::InConference;
        });
    }

    // The dispatcher mutes Anna in the primary conference, then drops Boris from 5001, each from the
    // member list of the conference selected.
    void muteAnnaThenKickBoris(const QString &anna, int from)
    {
        f->select(QStringLiteral("0"));
        click(f->member(QStringLiteral("0"), ConferencePage::uri(QStringLiteral("2002"))), false);
        QTRY_COMPARE(f->commands(from), QStringList{"conference 0 mute " + anna});
        f->select(QStringLiteral("5001"));
        click(f->member(QStringLiteral("5001"), ConferencePage::uri(QStringLiteral("2003"))), true);
        // The kick waits behind the mute, whose reply does not come.
        QCoreApplication::sendPostedEvents(f->console.link, QEvent::MetaCall);
    }

    // The box: the kick that waited, then the mute that was written and not answered, each as the
    // dispatcher gave it (the primary conference by its display name).
    static QString lostBoxText()
    {
        return QStringLiteral("Связь с сервером FreeSwitch прервалась, команды не выполнены:\n"
                              "Отключение от конференции: Борис, конференция 5001\n"
                              "Выключение микрофона: Анна, конференция Основная (отправлена, ответа нет)");
    }

    // The main log names both commands by the server's lines.
    static QStringList lostCommandLogLines(const QString &anna, const QString &boris)
    {
        return {QStringLiteral("[WARNING] Команда не отправлена: нет связи с сервером FreeSwitch: "
                               "api conference 5001 kick ") +
                    boris,
                QStringLiteral("[WARNING] Команда отправлена серверу FreeSwitch, но ответа нет: "
                               "api conference 0 mute ") +
                    anna};
    }

    // A few turns of the event loop: whatever the window had posted or due has run.
    static void turns()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }

    static void compareLogLines(const QStringList &logged, const QStringList &expected)
    {
        QCOMPARE(logged.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(logged.at(i).endsWith(expected.at(i)), qPrintable(logged.at(i)));
    }

private slots:
    void cleanup() { f.reset(); }

    // When the warning goes up and when it goes: each input is "down", "in" (signed in), "closed",
    // "subscribers" (a list taken), "unconfirmed" (a list naming nobody, waiting for its confirmation)
    // or "conferences"; after each, what the panel is told ("raise", "withdraw" or nothing).
    void warningStages_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("down, signed in, both lists reloaded")
            << QStringList{"down", "in", "subscribers", "conferences"}
            << QStringList{"raise", "", "", "withdraw"};
        QTest::newRow("failing again while down raises nothing more")
            << QStringList{"down", "down", "in", "subscribers", "conferences"}
            << QStringList{"raise", "", "", "", "withdraw"};
        QTest::newRow("a list naming nobody waits for its confirmation")
            << QStringList{"down", "in", "unconfirmed", "conferences", "subscribers", "conferences"}
            << QStringList{"raise", "", "", "", "", "withdraw"};
        QTest::newRow("a conference list before the subscriber list is not the reload")
            << QStringList{"down", "in", "conferences", "subscribers", "conferences"}
            << QStringList{"raise", "", "", "", "withdraw"};
        QTest::newRow("down again during the reload: the next sign-in reloads afresh")
            << QStringList{"down",        "in", "subscribers", "down",
                           "conferences", "in", "subscribers", "conferences"}
            << QStringList{"raise", "", "", "", "", "", "", "withdraw"};
        QTest::newRow("closed on purpose while down")
            << QStringList{"down", "closed", "in", "subscribers", "conferences"}
            << QStringList{"raise", "withdraw", "", "", ""};
        QTest::newRow("reloads of a link that was never down")
            << QStringList{"in", "subscribers", "unconfirmed", "conferences", "closed"}
            << QStringList{"", "", "", "", ""};
    }
    void warningStages()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, told);
        using Input = LinkWarning::Input;
        const QHash<QString, Input> inputs{{"down", Input::LinkDown},
                                           {"in", Input::SignedIn},
                                           {"closed", Input::LinkClosed},
                                           {"subscribers", Input::SubscribersReloaded},
                                           {"unconfirmed", Input::SubscribersUnconfirmed},
                                           {"conferences", Input::ConferencesReloaded}};
        LinkWarning::Stage stage = LinkWarning::Stage::Clear;
        for (int i = 0; i < events.size(); ++i) {
            QVERIFY(inputs.contains(events.at(i)));
            const LinkWarning::Change change = LinkWarning::next(stage, inputs.value(events.at(i)));
            QVERIFY(!(change.raise && change.withdraw));
            QCOMPARE(change.raise      ? QStringLiteral("raise")
                     : change.withdraw ? QStringLiteral("withdraw")
                                       : QString(),
                     told.at(i));
            stage = change.stage;
        }
    }

    // The console starts while the server refuses connections: no sign-in is written to the main
    // log, only the refusal, and the window comes up with the warning and the alarm. Once the server
    // listens, the console signs in, writes the sign-in line and withdraws the warning when both
    // lists are in.
    void startWhileRefused()
    {
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH"); // the alarm plays on the null device
        WindowFixture f;
        f.network.addSubscribers(subscribers);
        const qint64 before = mainLogSize();
        f.server.shutDown();
        f.console.link->setIntervalsForTesting(5000, 100, 100);
        f.console.signIn(f.server);
        QTRY_VERIFY_WITH_TIMEOUT(f.console.link->isLinkDown(), 20000);

        f.openWindow();
        auto *panel = f.find<ErrorPanel>(QStringLiteral("errorPanel"));
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->text(), noLink);
        QTRY_VERIFY_WITH_TIMEOUT(sounding(*panel), 30000);
        QCOMPARE(mainLogTexts(before), QStringList{refusedLine});

        elapse(*panel);
        WayBack way(f, panel);
        // The next attempt is given the time a busy machine may need to sign in.
        f.console.link->setIntervalsForTesting(5000, 1000, 100);
        QVERIFY(f.server.listen(f.server.port()));
        QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), 30000);
        QCOMPARE(way.seen, (QStringList{"signed in: shown", "subscribers: shown", "conferences: withdrawn"}));
        QTRY_VERIFY_WITH_TIMEOUT(!sounding(*panel), 10000);
        QVERIFY(userTreeText(*f.console.users).contains(QStringLiteral("Альфа: 2002@127.0.0.1")));
        QCOMPARE(mainLogTexts(before),
                 (QStringList{refusedLine,
                              QStringLiteral("[INFO   ] Подключение к FreeSwitch серверу через систему "
                                             "ESL прошло успешно")}));
    }

    // The server restarts: the close is a drop, told at once on the panel (with the alarm) and in the
    // main log with its cause, and so are the refused attempts while the new process starts. Signed
    // in again, the console finds the SIP module not up yet: the list naming nobody keeps the warning
    // through the conference list that follows it, and the reload once the module is up withdraws
    // it. Closing the link on purpose afterwards is no drop.
    void serverRestart()
    {
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH"); // the alarm plays on the null device
        ConferencePage f;
        QVERIFY(f.open(subscribers));
        f.console.link->setIntervalsForTesting(5000, 1000, 100);
        auto *panel = f.find<ErrorPanel>(QStringLiteral("errorPanel"));
        QVERIFY(panel->isHidden());
        const QStringList tree = userTreeText(*f.console.users);
        const qint64 before = mainLogSize();

        QSignalSpy errors(f.console.link, &EventSocketClient::connectError);
        f.network.stopSipStack(); // the new process's event socket is up before its SIP module
        f.server.shutDown();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 20000);
        QCOMPARE(panel->text(), noLink);
        QTRY_VERIFY_WITH_TIMEOUT(sounding(*panel), 30000);
        elapse(*panel);
        QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 2, 20000); // the close, then a refused attempt
        const QString dropLine =
            QStringLiteral("[WARNING] Соединение с сервером FreeSwitch разорвано (connection "
                           "closed by remote host), подключение заново");
        QCOMPARE(mainLogTexts(before), (QStringList{dropLine, refusedLine}));

        WayBack way(f, panel);
        QVERIFY(f.server.listen(f.server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(way.seen.size(), 3, 30000);
        QCOMPARE(way.seen, (QStringList{"signed in: shown", "subscribers: shown", "conferences: shown"}));
        QVERIFY(f.console.users->awaitingConfirmation());
        QVERIFY(panel->isVisible());
        QCOMPARE(userTreeText(*f.console.users), tree);

        f.network.startSipStack();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), 30000);
        QCOMPARE(way.seen.mid(3), (QStringList{"subscribers: shown", "conferences: withdrawn"}));
        QTRY_VERIFY_WITH_TIMEOUT(!sounding(*panel), 10000);
        QCOMPARE(userTreeText(*f.console.users), tree);
        const QStringList told{dropLine, refusedLine,
                               QStringLiteral("[INFO   ] Подключение к FreeSwitch серверу через систему ESL "
                                              "восстановлено")};
        QCOMPARE(mainLogTexts(before), told);

        // A new sign-in (Alt+Q) or the end of the program closes the link on purpose.
        f.signOut();
        QCOMPARE(f.console.link->linkState(), LinkStatus::Closed);
        QCoreApplication::processEvents(); // nothing comes of it, not even a moment later
        QVERIFY(panel->isHidden());
        QCOMPARE(mainLogTexts(before), told);
    }

    // The server stops answering (its process stopped) and goes on later. The panel tells that it
    // does not answer, then, once the connection is dropped, that the link is down; that warning goes
    // ahead of a subscriber's warning that has had its five seconds, or takes its place when they
    // end. The silent server's warning goes with its connection. On the way back the link's warning
    // leaves the moment both lists are in, and the panel shows what is still true: nothing (the alarm
    // stops), or the subscriber's warning again.
    void frozenServer_data()
    {
        QTest::addColumn<QString>("other"); // "", or the subscriber's warning "up 5 s" or "within 5 s"
        QTest::addColumn<QStringList>("shown");
        const QString watched = UserListModel::warningText(QStringLiteral("Борис"), QStringLiteral("2003@127.0.0.1"));
        QTest::newRow("no other warning") << "" << QStringList{"-", serverSilent, noLink, "-"};
        QTest::newRow("behind a subscriber's warning up for 5 s")
            << "up 5 s" << QStringList{watched, noLink, watched};
        QTest::newRow("behind a subscriber's warning within its 5 s")
            << "within 5 s" << QStringList{watched, noLink, watched};
    }
    void frozenServer()
    {
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH"); // the alarm plays on the null device
        QFETCH(QString, other);
        QFETCH(QStringList, shown);
        WindowFixture f;
        f.network.addSubscribers(subscribers + QStringList{"2003|Борис|Альфа|0|"});
        if (!other.isEmpty())
            config.WarningForUser = QStringList{"2003"};
        QVERIFY(f.signIn());
        f.openWindow();
        auto *panel = f.find<ErrorPanel>(QStringLiteral("errorPanel"));
        auto *minimum = panel->findChild<QTimer *>(QStringLiteral("minimumTimer"));
        PanelHistory history(panel);
        if (other == QLatin1String("up 5 s"))
            elapse(*panel);
        else if (other == QLatin1String("within 5 s"))
            minimum->stop(); // the five seconds do not end by themselves
        QTRY_VERIFY_WITH_TIMEOUT(sounding(*panel) == !other.isEmpty(), 30000);
        // A keep-alive each 300 ms, the connection dropped 600 ms after a reply is overdue.
        f.console.link->setIntervalsForTesting(300, 1000, 100, 600);
        QSignalSpy dead(f.console.link, &EventSocketClient::connectionIsDead);
        const qint64 before = mainLogSize();

        f.server.freeze();
        QTRY_VERIFY_WITH_TIMEOUT(!dead.isEmpty(), 30000);
        QCOMPARE(panel->queuedErrors().contains(serverSilent), true);
        QTRY_VERIFY_WITH_TIMEOUT(f.console.link->isLinkDown(), 30000);
        QCOMPARE(dead.size(), 2); // the mark went with its connection
        if (other == QLatin1String("within 5 s")) {
            QCOMPARE(panel->queuedErrors(), (QStringList{shown.first(), noLink}));
            elapse(*panel);
        }
        QCOMPARE(panel->queuedErrors().first(), noLink);
        QVERIFY(panel->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(sounding(*panel), 30000);
        // Attempts go unanswered meanwhile; the panel goes on telling that the link is down.
        const QString unanswered =
            QStringLiteral("[WARNING] Нет связи с сервером FreeSwitch (нет ответа на подключение), подключение заново");
        QTRY_VERIFY_WITH_TIMEOUT(mainLogTexts(before).contains(unanswered), 30000);
        QCOMPARE(panel->text(), noLink);

        bool hiddenAtReload = false;
        QObject::connect(f.console.conferences, &ConferenceListModel::conferenceListReloaded, panel,
                         [&] { hiddenAtReload = panel->text() != noLink || panel->isHidden(); });
        WayBack way(f, panel);
        f.server.thaw();
        QTRY_COMPARE_WITH_TIMEOUT(way.seen.size(), 3, 30000);
        QCOMPARE(way.seen, (QStringList{"signed in: shown", "subscribers: shown", "conferences: withdrawn"}));
        QVERIFY(hiddenAtReload);
        QCOMPARE(history.shown, shown);
        if (other.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(!sounding(*panel), 10000);
        else
            QVERIFY(sounding(*panel));
        QCOMPARE(mainLogTexts(before),
                 (QStringList{QStringLiteral("[WARNING] Соединение с сервером FreeSwitch разорвано (сервер не "
                                             "отвечает), подключение заново"),
                              unanswered,
                              QStringLiteral("[INFO   ] Подключение к FreeSwitch серверу через систему ESL "
                                             "восстановлено")}));
    }

    void commandsDuringAStall()
    {
        QString anna, boris;
        QVERIFY(twoMembers(&anna, &boris));
        f->console.link->setIntervalsForTesting(300, 1000, 500, 600);
        QVERIFY(f->settle());
        const qint64 mainLogBefore = QFileInfo(QStringLiteral("logs/main.log")).size();
        const int from = f->wireSize();

        // The reply to the mute stops half way; the kick waits behind it.
        f->server.setReplyFault(QStringLiteral("conference"), FreeSwitchStandIn::ReplyFault::StopMidReply);
        muteAnnaThenKickBoris(anna, from);

        QTRY_COMPARE_WITH_TIMEOUT(f->boxes.size(), 1, 30000);
        QCOMPARE(f->boxes.first().title, QStringLiteral("Нет связи с сервером FreeSwitch"));
        QCOMPARE(f->boxes.first().text, lostBoxText());
        auto *panel = f->find<ErrorPanel>(QStringLiteral("errorPanel"));
        QVERIFY(panel->queuedErrors().contains(noLink));

        // The ordinary way back: signed in again, both lists reloaded. The server did carry out the
        // mute whose reply stopped, and the reload shows it; neither command was sent again.
        QTRY_VERIFY_WITH_TIMEOUT(f->commands(from).contains(QStringLiteral("conference xml_list")), 30000);
        QVERIFY(f->commands(from).contains(QStringLiteral("list_users")));
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from).count("conference 0 mute " + anna), 1);
        QCOMPARE(f->commands(from).count("conference 5001 kick " + boris), 0);
        const QModelIndex annaRow =
            f->member(QStringLiteral("0"), ConferencePage::uri(QStringLiteral("2002")));
        QCOMPARE(annaRow.data(Members::StateRole).toInt(), int(Members::InConference));
        QVERIFY(!annaRow.data(Members::CanSpeakRole).toBool());
        QCOMPARE(f->state(QStringLiteral("5001"), ConferencePage::uri(QStringLiteral("2003"))),
                 int(Members::InConference));
        QCOMPARE(f->boxes.size(), 1);
        QCOMPARE(f->find<LinkWarning>(QStringLiteral("linkWarning"))->stage(), LinkWarning::Stage::Clear);

        // The drop is told through the same lines as any other, the lost commands after it, the
        // sign-in last.
        compareLogLines(
            logLines(QStringLiteral("logs/main.log"), mainLogBefore),
            QStringList{QStringLiteral("[WARNING] Соединение с сервером FreeSwitch разорвано (сервер не "
                                       "отвечает), подключение заново")} +
                lostCommandLogLines(anna, boris) +
                QStringList{QStringLiteral(
                    "[INFO   ] Подключение к FreeSwitch серверу через систему ESL восстановлено")});
    }

    // The connection drops while the window is hidden or minimised: no box then, one box for all the
    // commands lost when the window shows again, and none after that.
    void lostWhileHidden_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("hidden") << false;
        QTest::newRow("minimised") << true;
    }
    void lostWhileHidden()
    {
        QFETCH(bool, minimised);
        QString anna, boris;
        QVERIFY(twoMembers(&anna, &boris));
        QVERIFY(f->settle()); // no keep-alive goes out before the commands
        const qint64 mainLogBefore = QFileInfo(QStringLiteral("logs/main.log")).size();
        const int from = f->wireSize();
        f->server.setWithholdReplies(true);
        muteAnnaThenKickBoris(anna, from);

        QSignalSpy lost(f->console.link, &EventSocketClient::requestLost);
        if (minimised)
            f->window->showMinimized();
        else
            f->window->hide();
        QVERIFY(!f->window->isVisible() || f->window->isMinimized());
        f->server.resetConnections();
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 2, 30000);
        turns();
        QVERIFY(f->boxes.isEmpty());

        if (minimised)
            f->window->showNormal();
        else
            f->window->show();
        QTRY_COMPARE(f->boxes.size(), 1);
        QCOMPARE(f->boxes.first().text, lostBoxText());
        compareLogLines(
            logLines(QStringLiteral("logs/main.log"), mainLogBefore).filter(QStringLiteral("Команда ")),
            lostCommandLogLines(anna, boris));

        // Told once: hiding and showing the window again tells nothing more.
        f->window->hide();
        f->window->show();
        turns();
        QCOMPARE(f->boxes.size(), 1);
    }

    // A command given while the link is down is lost at once, and told at once.
    void givenWhileTheLinkIsDown()
    {
        QString anna, boris;
        QVERIFY(twoMembers(&anna, &boris));
        f->select(QStringLiteral("0"));
        f->signOut();
        click(f->member(QStringLiteral("0"), ConferencePage::uri(QStringLiteral("2002"))), true);
        QTRY_COMPARE(f->boxes.size(), 1);
        QCOMPARE(f->boxes.first().text,
                 QStringLiteral("Связь с сервером FreeSwitch прервалась, команды не выполнены:\n"
                                "Отключение от конференции: Анна, конференция Основная"));
        QVERIFY(!f->server.receivedCommands().contains("api conference 0 kick " + anna.toUtf8() + "\n\n"));
    }
};

QTEST_MAIN(tst_linkrecovery)
#include "tst_linkrecovery.moc"
