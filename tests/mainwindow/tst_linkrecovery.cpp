// SPDX-License-Identifier: GPL-3.0-or-later
// The console when its server stops answering in the middle of a reply while the connection stays
// open: the link is dropped once it has been marked dead for the stall bound, the main log says so,
// the console signs in again and reloads both lists, and the dispatcher's commands that were lost
// with the connection are told in a box, in the dispatcher's words, instead of vanishing; while the
// window is hidden or minimised, when it shows again.
#include "ConferencePage.h"
#include "ConferenceParticipantsItemDelegate.h"
#include "ConferenceParticipantsView.h"
#include "ConnectionModes.h"
#include "Globals.h"
#include "LogLines.h"
#include "XMLConfig.h"

#include <QFileInfo>
#include <QtTest>

#include <memory>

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
    void init()
    {
        f.reset(new ConferencePage);
        QVERIFY(f->open({"100|Диспетчер|Смена|1|dispatcher", "2002|Анна|Альфа|1|", "2003|Борис|Альфа|1|"}));
    }
    void cleanup() { f.reset(); }

    void commandsDuringAStall()
    {
        QString anna, boris;
        QVERIFY(twoMembers(&anna, &boris));
        f->console.link->setIntervalsForTesting(300, 300, 500, 600);
        QVERIFY(f->settle());
        const qint64 mainLogBefore = QFileInfo(QStringLiteral("logs/main.log")).size();
        const int from = f->wireSize();

        // The reply to the mute stops half way; the kick waits behind it.
        f->server.setReplyFault(QStringLiteral("conference"), FreeSwitchStandIn::ReplyFault::StopMidReply);
        muteAnnaThenKickBoris(anna, from);

        QTRY_COMPARE_WITH_TIMEOUT(f->boxes.size(), 1, 30000);
        QCOMPARE(f->boxes.first().title, QStringLiteral("Нет связи с сервером FreeSwitch"));
        QCOMPARE(f->boxes.first().text, lostBoxText());
        compareLogLines(
            logLines(QStringLiteral("logs/main.log"), mainLogBefore),
            QStringList{QStringLiteral(
                "[WARNING] Нет ответа от сервера FreeSwitch: соединение разорвано, подключение заново")} +
                lostCommandLogLines(anna, boris));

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

        QSignalSpy lost(f->console.link, &ESL2::requestLost);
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
