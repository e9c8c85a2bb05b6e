// SPDX-License-Identifier: GPL-3.0-or-later
// The main window over a console signed in to the stand-in server: what the constructor builds,
// page switching, the subscriber filter and the show-unregistered switch, the silent-server warning,
// the watched subscribers' warnings across sign-in periods, and the end of a period.
#include "ConferenceListModel.h"
#include "EslTestKit.h"
#include "EventCounter.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "Logger.h"
#include "MainWindow.h"
#include "PacedRepaint.h"
#include "UserListModel.h"
#include "WindowFixture.h"
#include "XMLConfig.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const QString serverSilent = QStringLiteral("Нет ответа от сервера FreeSwitch");

// The dispatcher, and two groups with a registered and an unregistered subscriber.
const QStringList directory{"100|Диспетчер|Смена|1|dispatcher", "2001|Борис|Альфа|0|", "2002|Анна|Альфа|1|",
                            "3001|Вера|Бета|1|"};

// Whether an icon shows the drawn image of the resource it names.
bool showsImage(const QIcon &icon, const QString &resource)
{
    const QImage drawn = QIcon(resource).pixmap(QSize(58, 48)).toImage();
    return !drawn.isNull() && icon.pixmap(QSize(58, 48)).toImage() == drawn;
}

// Which page actions look selected, and which image each shows.
QStringList toolBarState(const WindowFixture &f)
{
    auto *toolBar = f.find<QToolBar>(QStringLiteral("toolBar"));
    QStringList out;
    for (QAction *action : toolBar->actions()) {
        if (action->text().isEmpty())
            continue;
        QWidget *button = toolBar->widgetForAction(action);
        out << action->text() + (button->property("selected").toBool() ? " [selected] " : " ") +
                   action->property("iconResource").toString();
    }
    return out;
}

// The addresses of the subscriber rows the tree shows (groups expanded or not), in tree order.
QStringList visibleSubscribers(const WindowFixture &f)
{
    auto *view = f.find<QTreeView>(QStringLiteral("userView"));
    QStringList out;
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex top = model->index(row, 0);
        if (view->isRowHidden(row, QModelIndex()))
            continue;
        if (!model->hasChildren(top)) {
            out << top.data(UserListModel::UriRole).toString();
            continue;
        }
        for (int i = 0; i < model->rowCount(top); ++i)
            if (!view->isRowHidden(i, top))
                out << model->index(i, 0, top).data(UserListModel::UriRole).toString();
    }
    return out;
}

} // namespace

class tst_mainwindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        f.reset(new WindowFixture);
        f->network.addSubscribers(directory);
        QVERIFY(f->signIn());
    }
    void cleanup() { f.reset(); }

    void toolbarAndPages()
    {
        MainWindow *w = f->openWindow();
        QVERIFY(w->wiringFailures().isEmpty());
        auto *toolBar = f->find<QToolBar>(QStringLiteral("toolBar"));
        QVERIFY(!toolBar->isMovable());
        QCOMPARE(toolBar->iconSize(), QSize(58, 48));
        QCOMPARE(w->toolBarArea(toolBar), Qt::LeftToolBarArea);
        QCOMPARE(toolBarState(*f), (QStringList{
                                       "Конференции [selected] :/Data/menu_conferences_white.png",
                                       "Записи переговоров :/Data/menu_audiologs.png",
                                       "Настройки программы :/Data/menu_settings.png",
                                       "Телефонный справочник :/Data/menu_logs.png",
                                       "Выключить микрофон :/Data/menu_mic-10.png",
                                   }));
        for (QAction *action : toolBar->actions()) {
            if (action->text().isEmpty())
                continue;
            QVERIFY2(showsImage(action->icon(), action->property("iconResource").toString()),
                     qPrintable(action->text()));
            if (action != f->action(QStringLiteral("Выключить микрофон")))
                QCOMPARE(action->toolTip(), action->text());
        }
        // The spacer puts the microphone at the far end of the toolbar.
        QWidget *microphone = toolBar->widgetForAction(f->action(QStringLiteral("Выключить микрофон")));
        QVERIFY2(microphone->geometry().bottom() > toolBar->height() - 60,
                 qPrintable(
                     QStringLiteral("%1 of %2").arg(microphone->geometry().bottom()).arg(toolBar->height())));

        // Every icon button of the pages shows its drawn image.
        int iconButtons = 0;
        for (QPushButton *button : w->findChildren<QPushButton *>()) {
            const QString resource = button->property("iconResource").toString();
            if (resource.isEmpty())
                continue;
            ++iconButtons;
            QVERIFY2(showsImage(button->icon(), resource), qPrintable(button->objectName() + " " + resource));
        }
        QCOMPARE(iconButtons, 12); // the dial pad's close and clear marks among them

        auto *pages = f->find<QStackedWidget>(QStringLiteral("pageStack"));
        QCOMPARE(pages->count(), 5);
        QCOMPARE(pages->currentIndex(), 0);
        QVERIFY(f->find(QStringLiteral("errorPanel"))->isHidden());
        QCOMPARE(f->find<QStackedWidget>(QStringLiteral("filterStack"))->currentIndex(), 0);
        QCOMPARE(w->windowIcon().cacheKey() != 0, true);
        // The window paces its repaints by the console's rule.
        const auto *pacing = f->find<PacedRepaint>(QStringLiteral("repaintPacing"));
        QVERIFY(pacing);
        QCOMPARE(pacing->rule().shortest, PacedRepaint::defaultRule.shortest);
        QCOMPARE(pacing->rule().longest, PacedRepaint::defaultRule.longest);
        QCOMPARE(pacing->rule().perCost, PacedRepaint::defaultRule.perCost);

        // The views show the live models, the first row current.
        auto *users = f->find<QTreeView>(QStringLiteral("userView"));
        QCOMPARE(users->model(), static_cast<QAbstractItemModel *>(f->console.users));
        QCOMPARE(users->currentIndex().row(), 0);
        auto *conferences = f->find<QListView>(QStringLiteral("conferenceView"));
        QCOMPARE(conferences->model(), static_cast<QAbstractItemModel *>(f->console.conferences));
        QCOMPARE(conferences->currentIndex().row(), 0);
        QVERIFY(f->find<QListView>(QStringLiteral("memberView"))->model());
        QVERIFY(!f->find(QStringLiteral("endConferenceButton"))->isEnabled());
        QVERIFY(!f->find(QStringLiteral("callMembersButton"))->isEnabled());

        // The records page's controls start as the playback expects them.
        QVERIFY(!f->find(QStringLiteral("playButton"))->isEnabled());
        QVERIFY(!f->find(QStringLiteral("positionSlider"))->isEnabled());
        QVERIFY(f->find(QStringLiteral("recordWaitLabel"))->isHidden());
        QCOMPARE(f->find<QLabel>(QStringLiteral("recordStartLabel"))->text(), QStringLiteral("00:00"));
        QCOMPARE(f->find<QComboBox>(QStringLiteral("recordTypeCombo"))->count(), 3);
        QCOMPARE(f->find<QTimer>(QStringLiteral("positionTimer"))->interval(), 200);
        QVERIFY(f->find<QTimer>(QStringLiteral("primaryCallTimer"))->isSingleShot());

        // The program log shows the main log, newest line first.
        mainLog.info(QStringLiteral("строка для окна"));
        QVERIFY(f->find<QPlainTextEdit>(QStringLiteral("logView"))
                    ->toPlainText()
                    .startsWith(QStringLiteral("20")));
        QVERIFY(f->find<QPlainTextEdit>(QStringLiteral("logView"))
                    ->toPlainText()
                    .section(QLatin1Char('\n'), 0, 0)
                    .endsWith(QStringLiteral("строка для окна")));
    }

    void startsFromTheSettings_data()
    {
        QTest::addColumn<int>("microphone");
        QTest::addColumn<bool>("showLog");
        QTest::addColumn<QString>("micIcon");
        QTest::addColumn<QString>("micTip");
        QTest::newRow("microphone on, log shown") << 70 << true << ":/Data/menu_mic-10.png"
                                                  << "Выключить микрофон";
        QTest::newRow("microphone at 0, no log") << 0 << false << ":/Data/menu_mic-mute.png"
                                                 << "Включить микрофон";
    }
    void startsFromTheSettings()
    {
        QFETCH(int, microphone);
        QFETCH(bool, showLog);
        QFETCH(QString, micIcon);
        QFETCH(QString, micTip);
        config.InputSoundDeviceVolume = microphone;
        config.ShowLog = showLog;
        config.SIPPort = 0;
        config.MediaPort = 16000;
        config.BindAddressAuto = false;
        config.BindAddress = QStringLiteral("10.0.0.5");
        config.WarningForUser = QStringList{"3001", "2002@127.0.0.1"};
        config.SwitchToConference = 2;
        config.PhoneBookFontSize = 20;
        f->openWindow();

        QAction *mic = f->action(QStringLiteral("Выключить микрофон"));
        QCOMPARE(mic->property("iconResource").toString(), micIcon);
        QVERIFY(showsImage(mic->icon(), micIcon));
        QCOMPARE(mic->toolTip(), micTip);
        QCOMPARE(f->find<QSlider>(QStringLiteral("inputVolumeSlider"))->value(), microphone);
        QCOMPARE(f->find(QStringLiteral("logPanel"))->isHidden(), !showLog);
        QCOMPARE(f->find<QCheckBox>(QStringLiteral("showLogCheck"))->isChecked(), showLog);

        // The settings editors show what is stored, and nothing is waiting to be saved.
        QCOMPARE(f->find<QLineEdit>(QStringLiteral("sipPortEdit"))->text(), QString());
        QCOMPARE(f->find<QLineEdit>(QStringLiteral("mediaPortEdit"))->text(), QStringLiteral("16000"));
        QVERIFY(f->find<QRadioButton>(QStringLiteral("manualBindRadio"))->isChecked());
        QVERIFY(f->find<QLineEdit>(QStringLiteral("bindAddressEdit"))->isEnabled());
        QCOMPARE(f->find<QLineEdit>(QStringLiteral("bindAddressEdit"))->text(), QStringLiteral("10.0.0.5"));
        QCOMPARE(f->find<QLineEdit>(QStringLiteral("watchedUsersEdit"))->text(),
                 QStringLiteral("3001 2002@127.0.0.1"));
        QCOMPARE(f->find<QComboBox>(QStringLiteral("connectionModeCombo"))->currentText(),
                 QStringLiteral("Постоянное"));
        QCOMPARE(f->find<QComboBox>(QStringLiteral("phoneBookFontCombo"))->currentText(),
                 QStringLiteral("20"));
        QVERIFY(f->find<QPlainTextEdit>(QStringLiteral("phoneBookView"))
                    ->styleSheet()
                    .contains("font-size:20px;"));
        for (int i = 0; i < 5; ++i) {
            QVERIFY(!f->find(QStringLiteral("saveButton%1").arg(i))->isEnabled());
            QVERIFY(!f->find(QStringLiteral("cancelButton%1").arg(i))->isEnabled());
        }
        // Digits only where a number is stored; any script in conference names.
        QLineEdit *port = f->find<QLineEdit>(QStringLiteral("sipPortEdit"));
        QTest::keyClicks(port, QStringLiteral("50a6"));
        QCOMPARE(port->text(), QStringLiteral("506"));
        QLineEdit *prefix = f->find<QLineEdit>(QStringLiteral("conferencePrefixEdit"));
        prefix->clear();
        WindowFixture::typeText(prefix, QStringLiteral("смена 2-"));
        QCOMPARE(prefix->text(), QStringLiteral("смена2-"));

        // Registered watched subscribers raise nothing.
        QVERIFY(f->find(QStringLiteral("errorPanel"))->isHidden());
    }

    // The SIP account is added unless an external agent is configured; a refusal is told and the
    // window goes on without it.
    void sipAccount_data()
    {
        QTest::addColumn<bool>("external");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("external agent: none added") << true << QStringList();
        QTest::newRow("built-in agent not started: refused")
            << false
            << QStringList{
                   "2|Не удалось подключиться к 100@127.0.0.1: Error creating PJSUA account: the SIP agent "
                   "is not started"};
    }
    void sipAccount()
    {
        QFETCH(bool, external);
        QFETCH(QStringList, boxes);
        config.ExternalUA = external;
        MainWindow *w = f->openWindow();
        QStringList shown;
        for (const MessageBoxes::Box &box : f->boxes)
            shown << QString::number(box.icon) + "|" + box.text;
        QCOMPARE(shown, boxes);
        QVERIFY(w->isVisible());
        QVERIFY(w->workerThreadRunning());
    }

    void pageSwitching_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("selectedIcon");
        QTest::newRow("records") << "Записи переговоров" << 1 << ":/Data/menu_audiologs_white.png";
        QTest::newRow("settings") << "Настройки программы" << 3 << ":/Data/menu_settings_white.png";
    }
    void pageSwitching()
    {
        QFETCH(QString, action);
        QFETCH(int, page);
        QFETCH(QString, selectedIcon);
        f->openWindow();
        auto *pages = f->find<QStackedWidget>(QStringLiteral("pageStack"));
        const QStringList start = toolBarState(*f);

        f->trigger(action);
        QCOMPARE(pages->currentIndex(), page);
        const QStringList shown = toolBarState(*f);
        QCOMPARE(shown.filter(QStringLiteral("[selected]")),
                 QStringList{action + " [selected] " + selectedIcon});
        QVERIFY(shown.contains(QStringLiteral("Конференции :/Data/menu_conferences.png")));

        // The action of the page shown changes nothing: no restyling, the same page.
        auto *toolBar = f->find<QToolBar>(QStringLiteral("toolBar"));
        // A restyled toolbar button gets a dynamic-property change.
        EventCounter changes(QEvent::DynamicPropertyChange);
        for (QAction *a : toolBar->actions())
            if (QWidget *button = toolBar->widgetForAction(a))
                button->installEventFilter(&changes);
        f->trigger(action);
        QCOMPARE(changes.count, 0);
        QCOMPARE(pages->currentIndex(), page);
        QCOMPARE(toolBarState(*f), shown);

        f->trigger(QStringLiteral("Конференции"));
        QCOMPARE(pages->currentIndex(), 0);
        QCOMPARE(toolBarState(*f), start);
    }

    // Escape hides the filter bar and clears the tree's filter; the filter button brings the bar back
    // with the old text selected and applied again. The close button does what Escape does.
    void subscriberFilter_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Escape") << true;
        QTest::newRow("close button") << false;
    }
    void subscriberFilter()
    {
        QFETCH(bool, byEscape);
        f->openWindow();
        auto *bars = f->find<QStackedWidget>(QStringLiteral("filterStack"));
        auto *line = f->find<QLineEdit>(QStringLiteral("filterLine"));
        const QStringList everyone = visibleSubscribers(*f);
        QCOMPARE(everyone.size(), 5); // the own entry, and 100 again in its group

        f->press(QStringLiteral("filterButton"));
        QCOMPARE(bars->currentIndex(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(line->hasFocus(), 20000);
        WindowFixture::typeText(line, QStringLiteral("бор"));
        QCOMPARE(visibleSubscribers(*f), QStringList{"2001@127.0.0.1"});

        if (byEscape)
            QTest::keyClick(line, Qt::Key_Escape);
        else
            f->press(QStringLiteral("filterCloseButton"));
        QCOMPARE(bars->currentIndex(), 0);
        QCOMPARE(visibleSubscribers(*f), everyone);
        QCOMPARE(line->text(), QStringLiteral("бор"));

        f->press(QStringLiteral("filterButton"));
        QCOMPARE(bars->currentIndex(), 1);
        QCOMPARE(line->selectedText(), QStringLiteral("бор"));
        QCOMPARE(visibleSubscribers(*f), QStringList{"2001@127.0.0.1"});
    }

    void showUnregisteredSwitch()
    {
        f->openWindow();
        const QStringList everyone = visibleSubscribers(*f);
        QVERIFY(everyone.contains("2001@127.0.0.1"));
        auto *button = f->find<QPushButton>(QStringLiteral("showUnregisteredButton"));
        QCOMPARE(button->property("iconResource").toString(), QStringLiteral(":/Data/showUnregistered.png"));

        f->press(QStringLiteral("showUnregisteredButton"));
        QStringList registered = everyone;
        registered.removeAll("2001@127.0.0.1");
        QCOMPARE(visibleSubscribers(*f), registered);
        QCOMPARE(button->property("iconResource").toString(), QStringLiteral(":/Data/hideUnregistered.png"));
        QVERIFY(showsImage(button->icon(), QStringLiteral(":/Data/hideUnregistered.png")));

        f->press(QStringLiteral("showUnregisteredButton"));
        QCOMPARE(visibleSubscribers(*f), everyone);
        QCOMPARE(button->property("iconResource").toString(), QStringLiteral(":/Data/showUnregistered.png"));
    }

    // The server stops answering: the keep-alive goes unanswered and the panel says so; the answer
    // that finally comes withdraws the warning.
    void silentServerWarning()
    {
        f->openWindow();
        auto *panel = f->find<QLabel>(QStringLiteral("errorPanel"));
        f->console.link->setIntervalsForTesting(300, 60000, 500);
        f->server.setWithholdReplies(true);
        QSignalSpy dead(f->console.link, &EventSocketClient::connectionIsDead);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isHidden() && panel->text() == serverSilent, 30000);
        QCOMPARE(dead.size(), 1);

        f->server.setWithholdReplies(false);
        f->server.releaseWithheld();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), 30000);
        QCOMPARE(dead.size(), 2);
        QCOMPARE(dead.at(1).at(0).toBool(), false);
    }

    // A watched subscriber who is not registered is on the panel in the first sign-in period and again
    // in the next one, although the next period's list arrived before its window was there; a
    // registration takes the warning away.
    void watchedSubscriberAcrossPeriods()
    {
        config.WarningForUser = QStringList{"2001"};
        const QString warning =
            QStringLiteral("Пользователь \"Борис\" <2001@127.0.0.1> не зарегистрирован в сети");
        f->openWindow();
        auto *panel = f->find<QLabel>(QStringLiteral("errorPanel"));
        QVERIFY(!panel->isHidden());
        QCOMPARE(panel->text(), warning);

        // The period ends; the next sign-in loads the list again before the window is made.
        f->closeWindow();
        f->signOut();
        QVERIFY(f->signIn());
        f->openWindow();
        panel = f->find<QLabel>(QStringLiteral("errorPanel"));
        QVERIFY(!panel->isHidden());
        QCOMPARE(panel->text(), warning);

        f->network.registers("2001");
        QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), 30000);
    }

    // The settings scroll areas follow the window's height.
    void resizeFollowsTheHeight()
    {
        MainWindow *w = f->openWindow();
        w->showNormal();
        for (const int height : {300, 2000}) {
            w->resize(w->width(), height);
            QTRY_COMPARE_WITH_TIMEOUT(w->height(), qMax(height, w->minimumSizeHint().height()), 20000);
            for (int page : {0, 2}) {
                auto *scroll = f->find<QScrollArea>(QStringLiteral("settingsScroll%1").arg(page));
                auto *header = f->find(QStringLiteral("settingsSubPageHeader%1").arg(page));
                QCOMPARE(scroll->minimumHeight(),
                         qMin(w->height() - header->height() - 1, scroll->widget()->height() + 1));
            }
        }
    }

    // Closing the window ends the SSH worker's thread; pending subscriber dialogs are closed and left
    // to delete themselves.
    void closeEndsThePeriod()
    {
        MainWindow *w = f->openWindow();
        QVERIFY(w->workerThreadRunning());
        QVERIFY(w->close());
        QVERIFY(!w->workerThreadRunning());

        QPointer<QDialog> dialog = new QDialog;
        dialog->show();
        QPointer<QDialog> guard = dialog;
        MainWindow::closePendingDialog(dialog);
        QVERIFY(dialog.isNull());
        QVERIFY(guard && guard->isHidden());
        QTRY_VERIFY(guard.isNull());
    }

    // The conference name of a command is checked before it is sent.
    void playbackStopRequest_data()
    {
        QTest::addColumn<QString>("conference");
        QTest::addColumn<QString>("request");
        QTest::newRow("plain") << "конференция-3"
                               << "api conference конференция-3 stop\n\n";
        QTest::newRow("a second command") << "3 stop\n\napi shutdown" << QString();
        QTest::newRow("blank") << "a b" << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void playbackStopRequest()
    {
        QFETCH(QString, conference);
        QFETCH(QString, request);
        LogCapture log;
        const QString made = MainWindow::playbackStopRequest(conference);
        QCOMPARE(made, request);
        QCOMPARE(made.isNull(), request.isNull());
        QCOMPARE(log.lines.filter("MainAppFrameWindow3::closeEvent(): refused").size(),
                 request.isNull() ? 1 : 0);
    }

private:
    std::unique_ptr<WindowFixture> f;
};

QTEST_MAIN(tst_mainwindow)
#include "tst_mainwindow.moc"
