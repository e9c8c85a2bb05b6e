// SPDX-License-Identifier: GPL-3.0-or-later
// New subscribers from the real window: written to the test environment's OpenSSH server's disk,
// their loud-alarm entries and the directory reload sent to the stand-in server (which then reads the
// directory folder on that disk and announces the reload, so the tree shows the new subscriber), the
// dialog's refusals, the server's replies reported, and a save that overlaps a load.
#include "EslTestKit.h"
#include "Globals.h"
#include "MainWindow.h"
#include "SshTestServer.h"
#include "SubscriberAdminFixture.h"
#include "SubscriberCard.h"
#include "SubscriberEditDialog.h"
#include "SubscriberFile.h"
#include "UserListModel.h"
#include "UserListView.h"
#include "XMLConfig.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QtTest>

using namespace SshTestServer;

class tst_subscribercreate : public QObject, public SubscriberAdminFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_SSH_HOME");
        setUp();
    }
    void cleanupTestCase() { f.reset(); }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // A new subscriber: the file on the server's disk, then its loud-alarm entry and the reload on the
    // wire in this order; the server announces the reload and the tree shows the subscriber.
    void createSubscriber()
    {
        SubscriberEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        fill(dialog, {"carol", "Кэрол \"К\" & сын", 2, "Альфа; Гамма", "10.0.0.5", 3, "Смена", "2003"});
        save(dialog);
        // While the save is under way the button does nothing.
        QVERIFY(f->window->savePending());
        f->press(QStringLiteral("addUserButton"));
        QVERIFY(openDialogs<SubscriberEditDialog>().isEmpty());

        QVERIFY(waitUntil([this] { return adminCommands().size() == 2; }, sshOperationMs));
        QCOMPARE(adminCommands(),
                 QStringList({"api db insert/alarms/carol/10.0.0.5 .1.3.6.1.4.1.47716.9999.4.3.7.0\n\n",
                              "api reloadxml\n\n"}));
        const QByteArray file = readAll(folder + "/carol.xml");
        QVERIFY2(file.contains("<user id=\"carol\" groups=\"Альфа;Гамма;\" role=\"technician\" "
                               "allow=\"recordings;settings;control\">"),
                 file.constData());
        QVERIFY(file.contains("<param name=\"password\" value=\"pw-carol\"/>"));
        QVERIFY(file.contains("value=\"Кэрол &quot;К&quot; &amp; сын\""));
        QVERIFY(file.contains("<operator name=\"Смена\" telephone=\"2003\"/>"));
        QVERIFY(!file.contains("10.0.0.5"));
        QCOMPARE(f->network.dbValue("alarms", "carol"),
                 QStringLiteral("10.0.0.5 .1.3.6.1.4.1.47716.9999.4.3.7.0"));

        QVERIFY(waitUntil(
            [this] {
                return userTreeText(*f->console.users).contains(QStringLiteral("Гамма: carol@127.0.0.1"));
            },
            30000));
        QVERIFY(userTreeText(*f->console.users)
                    .filter(QStringLiteral("Альфа:"))
                    .first()
                    .contains("carol@127.0.0.1"));
        QVERIFY(!f->window->savePending());
        QVERIFY(settled());
        QVERIFY(f->boxes.isEmpty());
        QVERIFY(openAddDialog());
    }

    // Without a loud-alarm device the subscriber's entry is removed.
    void createWithoutAlarm()
    {
        f->network.keyValueStore().insert("alarms/dave", "10.0.0.9 .1.3.6.1.4.1.47716.1.1.0");
        SubscriberEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        fill(dialog, {"dave", "Дэйв", 0, "", "", 5, "", ""});
        save(dialog);
        QVERIFY(waitUntil([this] { return adminCommands().size() == 2; }, sshOperationMs));
        QCOMPARE(adminCommands(), QStringList({"api db delete/alarms/dave\n\n", "api reloadxml\n\n"}));
        QCOMPARE(f->network.dbValue("alarms", "dave"), QString());
        QVERIFY(!readAll(folder + "/dave.xml").contains("<operators>"));
    }

    // Known groups checked in the drop-down fill the group field, in list order, each followed by ';',
    // with no entry of the drop-down chosen; the subscriber is saved in those groups and the tree
    // shows it there after the reload.
    void checkingKnownGroupsFillsTheGroupField()
    {
        config.KnownGroups = QStringList{"Альфа", "Гамма", "Дельта"};
        SubscriberEditDialog *dialog = openAddDialog();
        config.KnownGroups.clear();
        QVERIFY(dialog);
        fill(dialog, {"jane", "Джейн", 0, "", "", 0, "", ""});
        auto *groups = dialog->findChild<QComboBox *>("groupCombo");
        QCOMPARE(groups->count(), 3);
        groups->showPopup();
        QAbstractItemView *list = groups->view();
        QTRY_VERIFY(list->isVisible());
        // The dispatcher checks "Дельта", then "Альфа", with the space bar.
        for (const int row : {2, 0}) {
            list->setCurrentIndex(list->model()->index(row, 0));
            QTest::keyClick(list, Qt::Key_Space);
        }
        QCOMPARE(groups->currentText(), QStringLiteral("Альфа;Дельта;"));
        QCOMPARE(groups->currentIndex(), -1);
        groups->hidePopup();
        QCOMPARE(groups->currentText(), QStringLiteral("Альфа;Дельта;"));

        save(dialog);
        QVERIFY(waitUntil([this] { return adminCommands().size() == 2; }, sshOperationMs));
        QVERIFY(readAll(folder + "/jane.xml").contains("<user id=\"jane\" groups=\"Альфа;Дельта;\""));
        QVERIFY(waitUntil(
            [this] {
                return userTreeText(*f->console.users).contains(QStringLiteral("Дельта: jane@127.0.0.1"));
            },
            30000));
        QVERIFY(f->boxes.isEmpty());
    }

    // The file name template changed in the settings while the dialog was open, to one that names no
    // file per subscriber: the save is refused in the dialog, which stays with everything typed; with
    // a usable template again the same dialog saves.
    void templateChangedWhileTheDialogIsOpen()
    {
        SubscriberEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        fill(dialog, {"ivan", "Иван", 1, "Бета", "10.0.0.8", 4, "Смена", "2004"});
        const QString usable = config.UserFileTemplate;
        config.UserFileTemplate = folder + QStringLiteral("/users.xml");
        save(dialog);
        QCOMPARE(boxTexts(), QStringList{SubscriberFile::noTemplateText()});
        QCOMPARE(openDialogs<SubscriberEditDialog>(), QList<SubscriberEditDialog *>{dialog});
        QCOMPARE(text(dialog, "nameEdit"), QStringLiteral("Иван"));
        QCOMPARE(text(dialog, "operatorPhone"), QStringLiteral("2004"));
        QCOMPARE(f->window->pendingFileOperations(), 0);
        QVERIFY(dialog->isWindow() && dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        config.UserFileTemplate = usable;
        save(dialog);
        QVERIFY(waitUntil([this] { return adminCommands().size() == 2; }, sshOperationMs));
        QVERIFY(readAll(folder + "/ivan.xml").contains("<operator name=\"Смена\" telephone=\"2004\"/>"));
        QCOMPARE(adminCommands().first(),
                 QStringLiteral("api db insert/alarms/ivan/10.0.0.8 .1.3.6.1.4.1.47716.9999.4.4.7.0\n\n"));
        QCOMPARE(f->boxes.size(), 1);
    }

    // The server's pre-processor drops every line of a directory file that names it: a subscriber file
    // with such a login would no longer parse, and every later reload would fail. The dialog refuses
    // the login and keeps what was typed; nothing is written and the directory still reloads.
    void loginTheServerCannotRead_data()
    {
        QTest::addColumn<QString>("login");
        QTest::newRow("the pre-processor's name") << "X-Pre-Process";
        QTest::newRow("with more after it") << "x-pre-process.7";
    }

    void loginTheServerCannotRead()
    {
        QFETCH(QString, login);
        SubscriberEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        fill(dialog, {login, "Ирина", 0, "Альфа", "", 0, "", ""});
        save(dialog);
        QCOMPARE(f->boxes.size(), 1);
        QVERIFY(f->boxes.first().text.contains(QStringLiteral("Логин пользователя")));
        QCOMPARE(openDialogs<SubscriberEditDialog>(), QList<SubscriberEditDialog *>{dialog});
        QCOMPARE(text(dialog, "loginEdit"), login);
        QCOMPARE(text(dialog, "nameEdit"), QStringLiteral("Ирина"));
        QCOMPARE(f->window->pendingFileOperations(), 0);

        f->window->reloadXml();
        QVERIFY(settled());
        QCOMPARE(f->boxes.size(), 1);
        QVERIFY(QDir(folder)
                    .entryList(QDir::Files)
                    .filter(QStringLiteral("pre-process"), Qt::CaseInsensitive)
                    .isEmpty());
    }

    // The server's replies to the loud-alarm and reload requests, each reported as what it is.
    void replies_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("serverSays"); // how the server is made to answer
        QTest::addColumn<QString>("message");    // empty: nothing shown
        QTest::newRow("db +OK") << "insert"
                                << ""
                                << "";
        QTest::newRow("db !err!") << "insert"
                                  << "!err!"
                                  << "Ошибка установки громкого боя для пользователя erin: !err!";
        QTest::newRow("delete !err!")
            << "delete"
            << "!err!"
            << "Ошибка удаления настройки громкого боя для пользователя erin: !err!";
        QTest::newRow("reload +OK [Success]") << "reload"
                                              << ""
                                              << "";
        QTest::newRow("reload +OK [error text]")
            << "reload"
            << "fail"
            << "Ошибка выполнения reloadxml: +OK [Error on line 3: bad tag]";
        QTest::newRow("reload, no answer (link dropped)")
            << "reload"
            << "drop"
            << "Ошибка выполнения reloadxml: Нет ответа от сервера FreeSwitch";
    }

    void replies()
    {
        QFETCH(QString, request);
        QFETCH(QString, serverSays);
        QFETCH(QString, message);
        // The client delivers replies by the slot's name.
        QVERIFY(f->window->metaObject()->indexOfSlot("reportEslError(QString,QVariant)") >= 0);
        if (serverSays == "!err!")
            f->network.failNextKeyValueRequest();
        else if (serverSays == "fail")
            f->network.failNextReload("Error on line 3: bad tag");
        else if (serverSays == "drop")
            f->network.dropNextReplyTo("reloadxml");
        if (request == "insert")
            f->window->insertAlarmEntry("erin", "10.0.0.5", 0);
        else if (request == "delete")
            f->window->deleteAlarmEntry("erin");
        else
            f->window->reloadXml();
        if (serverSays == "drop")
            QVERIFY(waitUntil([this] { return !f->boxes.isEmpty(); }, sshOperationMs));
        else
            QVERIFY(settled());
        QCOMPARE(boxTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // A slow information request answered while a new subscriber is saved: the loud-alarm entry set
    // is the new subscriber's, not the one whose profile arrived in between.
    void loadAnsweredDuringSave()
    {
        SubscriberEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        fill(dialog, {"gina", "Джина", 0, "", "10.0.0.7", 2, "", ""});
        // Both requests leave before either answer can arrive: the load first.
        emit tree()->userInformation(QStringLiteral("alice@127.0.0.1"));
        save(dialog);
        QCOMPARE(f->window->pendingFileOperations(), 2);
        QVERIFY(waitUntil([this] { return adminCommands().size() == 2; }, sshOperationMs));
        QCOMPARE(adminCommands(),
                 QStringList({"api db insert/alarms/gina/10.0.0.7 .1.3.6.1.4.1.47716.9999.4.2.7.0\n\n",
                              "api reloadxml\n\n"}));
        QCOMPARE(openDialogs<SubscriberCard>().size(), 1);
        QCOMPARE(text(openDialogs<SubscriberCard>().first(), "loginField"), QStringLiteral("alice"));
        QVERIFY(fileWritten("gina"));
        QVERIFY(f->boxes.isEmpty());
    }

    // An information request fails while the new-subscriber dialog is open: the dialog stays the
    // window's, and its save is written.
    void fileErrorWithAddDialogOpen()
    {
        SubscriberEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        emit tree()->userInformation(QStringLiteral("nobody@127.0.0.1"));
        QVERIFY(waitUntil([this] { return f->boxes.size() == 1; }, sshOperationMs));
        QVERIFY(f->boxes.first().text.startsWith(QStringLiteral("Ошибка на сервере SSH ")));
        // Still the window's: the button does not open a second one.
        f->press(QStringLiteral("addUserButton"));
        QCOMPARE(openDialogs<SubscriberEditDialog>(), QList<SubscriberEditDialog *>{dialog});
        fill(dialog, {"hank", "Хэнк", 0, "", "", 0, "", ""});
        save(dialog);
        QVERIFY(waitUntil([this] { return adminCommands().size() == 2; }, sshOperationMs));
        QVERIFY(fileWritten("hank"));
        QCOMPARE(adminCommands().first(), QStringLiteral("api db delete/alarms/hank\n\n"));
    }
};

QTEST_MAIN(tst_subscribercreate)
#include "tst_subscribercreate.moc"
