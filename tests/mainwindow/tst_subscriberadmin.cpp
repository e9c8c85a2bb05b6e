// SPDX-License-Identifier: GPL-3.0-or-later
// Subscriber administration in the real window: profiles read over SFTP from the test environment's
// OpenSSH server and shown, new subscribers written to its disk, their loud-alarm entries and the
// directory reload sent to the stand-in server (which then reads the directory folder on that disk and
// announces the reload, so the tree shows the new subscriber), the server's replies reported, the
// host-key question, and the operations that overlap.
#include "CUserAddEditDialog.h"
#include "CUserInfoDialog.h"
#include "ContextMenus.h"
#include "ESL2.h"
#include "EslTestKit.h"
#include "Globals.h"
#include "MainAppFrameWindow3.h"
#include "SSHSFTPLink.h"
#include "SshTestServer.h"
#include "SubscriberFile.h"
#include "UserListModel.h"
#include "UserListView.h"
#include "WindowFixture.h"
#include "XMLConfig.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace SshTestServer;

namespace {

const QString aliceFile = QStringLiteral(
    "<?xml version=\"1.0\"?>\n<include>\n"
    "  <user id=\"alice\" groups=\"Альфа;Смена 2;\" role=\"dispatcher\" allow=\"\">\n"
    "    <params>\n      <param name=\"password\" value=\"a-secret\"/>\n"
    "      <param name=\"vm-password\" value=\"1000\"/>\n    </params>\n"
    "    <variables>\n      <variable name=\"user_context\" value=\"default\"/>\n"
    "      <variable name=\"effective_caller_id_name\" value=\"Алиса &amp; Co\"/>\n    </variables>\n"
    "    <operators>\n      <operator name=\"Первый\" telephone=\"+79001234567\"/>\n"
    "      <operator name=\"Второй\" telephone=\"2002\"/>\n    </operators>\n"
    "  </user>\n</include>\n");

// What the window does with the server's files is checked here, not the link's time-outs (links/tst_ssh
// does that): the test server, on a busy machine, may take seconds to open a session or a channel.
constexpr long sshTimeoutUsec = 30000000;
// An operation of the window: connecting, opening a channel and transferring, each up to the above.
constexpr int sshOperationMs = 120000;

template <class Dialog> QList<Dialog *> openDialogs()
{
    QList<Dialog *> out;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<Dialog *>(top))
            if (dialog->isVisible())
                out << dialog;
    return out;
}

QString text(QWidget *dialog, const char *name)
{
    return dialog->findChild<QLineEdit *>(QLatin1String(name))->text();
}

struct NewSubscriber
{
    QString login;
    QString name = QStringLiteral("Новый абонент");
    int type = 0;
    QString groups;
    QString alarm;
    int slot = 0;
    QString operatorName;
    QString operatorPhone;
};

} // namespace

class tst_subscriberadmin : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    QTemporaryDir keys;
    QString folder;

    QString knownHosts() const { return keys.filePath(QStringLiteral("known_hosts")); }
    UserListView *tree() const { return f->find<UserListView>(QStringLiteral("userView")); }

    QStringList commands(const QString &prefix) const
    {
        QStringList out;
        for (const QByteArray &command : f->server.receivedCommands())
            if (command.startsWith(prefix.toUtf8()))
                out << QString::fromUtf8(command);
        return out;
    }
    // The requests of the key-value store and of the reload, in the order they reached the server.
    QStringList adminCommands() const
    {
        QStringList out;
        for (const QByteArray &command : f->server.receivedCommands())
            if (command.startsWith("api db ") || command.startsWith("api reloadxml"))
                out << QString::fromUtf8(command);
        return out;
    }
    // Every reply the window was sent has reached it once a later request is answered.
    bool settled()
    {
        ReplyRecorder recorder;
        f->console.link->sendRequest(QStringLiteral("api version\n\n"), &recorder, "reply", QVariant());
        return waitUntil([&] { return !recorder.replies.isEmpty(); }, 30000);
    }
    QStringList boxTexts() const
    {
        QStringList out;
        for (const MessageBoxes::Box &box : f->boxes)
            out << box.text;
        return out;
    }

    // The tree's menu entry "Информация о пользователе" on the subscriber's row.
    // The subscriber's row in the tree, invalid while the tree does not hold it.
    QModelIndex rowOf(const QString &id) const
    {
        return f->console.users
            ->match(f->console.users->index(0, 0), UserListModel::UriRole, id + QStringLiteral("@127.0.0.1"),
                    1, Qt::MatchExactly | Qt::MatchRecursive)
            .value(0);
    }

    // The tree's menu entry "Информация о пользователе" on the subscriber's row.
    void askForInformation(const QString &id)
    {
        // A directory reload set off by an earlier save may be filling the tree again.
        QVERIFY(waitUntil([&] { return rowOf(id).isValid(); }, sshOperationMs));
        tree()->expandAll();
        const QModelIndex row = rowOf(id);
        tree()->scrollTo(row);
        const QString menu =
            withContextMenu(tree()->viewport(), tree()->visualRect(row).center(),
                            [](QMenu *m) { chooseFromMenu(m, QStringLiteral("userInfoAction")); });
        QCOMPARE(menu, "userMenu|" + id + "@127.0.0.1");
    }

    CUserAddEditDialog *openAddDialog()
    {
        f->press(QStringLiteral("addUserButton"));
        const QList<CUserAddEditDialog *> dialogs = openDialogs<CUserAddEditDialog>();
        return dialogs.size() == 1 ? dialogs.first() : nullptr;
    }
    static void fill(CUserAddEditDialog *dialog, const NewSubscriber &s)
    {
        dialog->findChild<QLineEdit *>("loginEdit")->setText(s.login);
        dialog->findChild<QLineEdit *>("nameEdit")->setText(s.name);
        dialog->findChild<QComboBox *>("typeCombo")->setCurrentIndex(s.type);
        dialog->findChild<QLineEdit *>("passwordEdit")->setText(QStringLiteral("pw-") + s.login);
        dialog->findChild<QComboBox *>("groupCombo")->setEditText(s.groups);
        dialog->findChild<QLineEdit *>("alarmAddressEdit")->setText(s.alarm);
        dialog->findChild<QComboBox *>("slotCombo")->setCurrentIndex(s.slot);
        dialog->findChild<QLineEdit *>("operatorName")->setText(s.operatorName);
        dialog->findChild<QLineEdit *>("operatorPhone")->setText(s.operatorPhone);
    }
    static void save(CUserAddEditDialog *dialog)
    {
        // The button acts when it goes down; the dialog is gone before it could be released.
        QTest::mousePress(dialog->findChild<QPushButton *>("saveButton"), Qt::LeftButton);
    }
    bool fileWritten(const QString &login) const { return QFile::exists(folder + '/' + login + ".xml"); }

    // The host-key question as the window asks it.
    void checkQuestion(const MessageBoxes::Box &box, const QString &text)
    {
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.text, text);
        QCOMPARE(box.informativeText, "Отпечаток:" + QString::fromLatin1(keygenMd5()).toUpper());
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::Cancel);
        QCOMPARE(box.buttonText(QMessageBox::Yes), QStringLiteral("Подключиться"));
        QCOMPARE(box.buttonText(QMessageBox::Cancel), QStringLiteral("Отменить"));
        QCOMPARE(box.defaultButton, QMessageBox::Cancel);
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_SSH_HOME");
        QVERIFY(keys.isValid());
        SSHSFTPLink::setTimeoutsForTesting(sshTimeoutUsec, sshTimeoutUsec);
        f.reset(new WindowFixture);
        // The alarm is not what is checked here: its device stays unopened (a quicker window).
        config.AlarmSound = false;
        f->network.addSubscribers({"100|Диспетчер|Смена|1|dispatcher", "alice|Алиса|Альфа|1|dispatcher",
                                   "bob|Борис|Альфа;Бета|0|technician"});
        makeServerDir(QStringLiteral("directory"));
        folder = home() + QStringLiteral("/directory");
        f->network.setDirectoryFolder(folder);
        // A test that drops the event socket has it back at once, not after the real 10 s.
        f->console.link->setIntervalsForTesting(5000, 300, 500);
        QVERIFY(f->signIn());
    }
    void cleanupTestCase() { f.reset(); }

    void init()
    {
        // The settings of the window's period: the subscriber files in the server account's folder,
        // the SSH password the event-socket one, the server's key known from a file of the test's own.
        config.UserFileTemplate = folder + QStringLiteral("/%1.xml");
        config.EslPassword = QString::fromLatin1(password());
        config.LoginHost = QStringLiteral("127.0.0.1");
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + '/' + name);
        writeAll(folder + "/alice.xml", aliceFile.toUtf8());
        writeAll(folder + "/bob.xml",
                 "<include>\n  <user id=\"bob\" groups=\"Альфа;Бета;\" role=\"technician\">\n"
                 "    <variables>\n      <variable name=\"effective_caller_id_name\" value=\"Борис\"/>\n"
                 "    </variables>\n  </user>\n</include>\n");
        writeAll(knownHosts(), knownHostsLine());
        sshLink.knownHostsFile = QFile::encodeName(knownHosts());
        // A test that dropped the event socket gets it back first, with the tree loaded again.
        QVERIFY(waitUntil(
            [this] {
                return f->console.link->isAuthenticated() && rowOf(QStringLiteral("alice")).isValid() &&
                       rowOf(QStringLiteral("bob")).isValid();
            },
            30000));
        f->boxes.clear();
        f->answer = QMessageBox::Ok;
        f->openWindow();
        f->server.clearReceivedCommands();
    }
    void cleanup()
    {
        f->closeWindow();
        // Dialogs that were no longer the window's go too. A dialog takes its own top-level
        // widgets (a drop-down's list) with it: they are all found before any is deleted.
        QList<QPointer<QWidget>> dialogs;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<CUserInfoDialog *>(top) || qobject_cast<CUserAddEditDialog *>(top))
                dialogs << top;
        for (const QPointer<QWidget> &dialog : dialogs)
            delete dialog.data();
    }

    // The tree's menu, the file read over SFTP, the profile in the information dialog.
    void informationFromTheTree()
    {
        askForInformation(QStringLiteral("alice"));
        QVERIFY(waitUntil([] { return openDialogs<CUserInfoDialog>().size() == 1; }, sshOperationMs));
        CUserInfoDialog *info = openDialogs<CUserInfoDialog>().first();
        QCOMPARE(info->windowTitle(), QStringLiteral("Информация о пользователе Алиса & Co"));
        QCOMPARE(text(info, "nameField"), QStringLiteral("Алиса & Co"));
        QCOMPARE(text(info, "loginField"), QStringLiteral("alice"));
        QCOMPARE(text(info, "typeField"), QStringLiteral("Диспетчер"));
        QCOMPARE(info->findChild<QPlainTextEdit *>("groupsBox")->toPlainText(),
                 QStringLiteral("Альфа\nСмена 2\n"));
        QCOMPARE(text(info, "alarmField"), QStringLiteral("Нет громкого боя"));
        QCOMPARE(info->minimumWidth(), 681);
        QCOMPARE(text(info->findChild<QWidget *>("operatorColumn2"), "operatorPhone"),
                 QStringLiteral("2002"));
        QVERIFY(f->boxes.isEmpty());
        QCOMPARE(f->window->pendingFileOperations(), 0);

        // While it is open the new-subscriber button does nothing; closed, it works again.
        f->press(QStringLiteral("addUserButton"));
        QVERIFY(openDialogs<CUserAddEditDialog>().isEmpty());
        QTest::mousePress(info->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
        QVERIFY(openAddDialog());
    }

    // Two requests before either is answered: each file is read against its own user name.
    void overlappingLoads()
    {
        emit tree()->userInformation(QStringLiteral("alice@127.0.0.1"));
        emit tree()->userInformation(QStringLiteral("bob@127.0.0.1"));
        QCOMPARE(f->window->pendingFileOperations(), 2);
        QVERIFY(waitUntil([] { return openDialogs<CUserInfoDialog>().size() == 2; }, sshOperationMs));
        QStringList logins;
        for (CUserInfoDialog *info : openDialogs<CUserInfoDialog>())
            logins << text(info, "loginField") + "/" + text(info, "typeField");
        logins.sort();
        QCOMPARE(logins, QStringList({"alice/Диспетчер", "bob/Техник"}));
        QVERIFY(f->boxes.isEmpty());
    }

    void informationFailures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("pattern"); // empty: the test's folder
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("requested");
        QTest::newRow("another id in the file")
            << "carl@127.0.0.1"
            << ""
            << "Неожиданный идентификатор пользователя в файле %1/carl.xml: ожидалось carl, "
               "найдено alice"
            << true;
        QTest::newRow("no such file") << "nobody@127.0.0.1"
                                      << ""
                                      << "Ошибка на сервере SSH ,SFTP server: No such file" << true;
        QTest::newRow("no template") << "alice@127.0.0.1"
                                     << "-"
                                     << "Ошибка: не установлен шаблон имени файла пользователя" << false;
        QTest::newRow("template naming one file for all")
            << "alice@127.0.0.1"
            << "/etc/freeswitch/directory/users.xml"
            << "Ошибка: не установлен шаблон имени файла пользователя" << false;
        QTest::newRow("a name that is no file name")
            << "..@127.0.0.1"
            << ""
            << "Имя пользователя \"..\" не может быть именем файла" << false;
    }
    void informationFailures()
    {
        QFETCH(QString, address);
        QFETCH(QString, pattern);
        QFETCH(QString, message);
        QFETCH(bool, requested);
        writeAll(folder + "/carl.xml", aliceFile.toUtf8());
        if (pattern == "-")
            config.UserFileTemplate.clear();
        else if (!pattern.isEmpty())
            config.UserFileTemplate = pattern;
        emit tree()->userInformation(address);
        QCOMPARE(f->window->pendingFileOperations(), requested ? 1 : 0);
        QVERIFY(waitUntil([this] { return !f->boxes.isEmpty(); }, sshOperationMs));
        QCOMPARE(boxTexts(), QStringList{message.contains("%1") ? message.arg(folder) : message});
        QCOMPARE(f->window->pendingFileOperations(), 0);
        QVERIFY(openDialogs<CUserInfoDialog>().isEmpty());
    }

    // A new subscriber: the file on the server's disk, then its loud-alarm entry and the reload on the
    // wire in this order; the server announces the reload and the tree shows the subscriber.
    void createSubscriber()
    {
        CUserAddEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        fill(dialog, {"carol", "Кэрол \"К\" & сын", 2, "Альфа; Гамма", "10.0.0.5", 3, "Смена", "2003"});
        save(dialog);
        // While the save is under way the button does nothing.
        QVERIFY(f->window->savePending());
        f->press(QStringLiteral("addUserButton"));
        QVERIFY(openDialogs<CUserAddEditDialog>().isEmpty());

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
        CUserAddEditDialog *dialog = openAddDialog();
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
        CUserAddEditDialog *dialog = openAddDialog();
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
        CUserAddEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        fill(dialog, {"ivan", "Иван", 1, "Бета", "10.0.0.8", 4, "Смена", "2004"});
        const QString usable = config.UserFileTemplate;
        config.UserFileTemplate = folder + QStringLiteral("/users.xml");
        save(dialog);
        QCOMPARE(boxTexts(), QStringList{SubscriberFile::noTemplateText()});
        QCOMPARE(openDialogs<CUserAddEditDialog>(), QList<CUserAddEditDialog *>{dialog});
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
        CUserAddEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        fill(dialog, {login, "Ирина", 0, "Альфа", "", 0, "", ""});
        save(dialog);
        QCOMPARE(f->boxes.size(), 1);
        QVERIFY(f->boxes.first().text.contains(QStringLiteral("Логин пользователя")));
        QCOMPARE(openDialogs<CUserAddEditDialog>(), QList<CUserAddEditDialog *>{dialog});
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

    // First contact on a load: the question names the host and shows the key's fingerprint; approved,
    // the key is recorded and the load repeated.
    void unknownKeyOnLoadApproved()
    {
        writeAll(knownHosts(), QByteArray());
        f->answer = QMessageBox::Yes;
        askForInformation(QStringLiteral("alice"));
        QVERIFY(waitUntil([] { return openDialogs<CUserInfoDialog>().size() == 1; }, sshOperationMs));
        QCOMPARE(f->boxes.size(), 1);
        checkQuestion(f->boxes.first(),
                      QStringLiteral("Сервер 127.0.0.1 отсутствует в списке известных хостов"));
        QCOMPARE(text(openDialogs<CUserInfoDialog>().first(), "loginField"), QStringLiteral("alice"));
        QVERIFY(readAll(knownHosts()).contains(knownHostsLine().split(' ').at(2)));
        QCOMPARE(f->window->pendingFileOperations(), 0);
    }

    // Declined: nothing is recorded and nothing stays pending, a save included.
    void unknownKeyDeclined()
    {
        writeAll(knownHosts(), QByteArray());
        f->answer = QMessageBox::Cancel;
        askForInformation(QStringLiteral("alice"));
        QVERIFY(waitUntil([this] { return f->boxes.size() == 1; }, sshOperationMs));
        QCOMPARE(f->window->pendingFileOperations(), 0);
        QVERIFY(openDialogs<CUserInfoDialog>().isEmpty());
        QCOMPARE(readAll(knownHosts()), QByteArray());

        // A changed key on a save, declined: the save ends and the new-subscriber button works again.
        writeAll(
            knownHosts(),
            "127.0.0.1 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHvnd2q2cS7Yl0fpuD1w0dTJm6cX2yqA3Gk7O1hM7mCq\n");
        CUserAddEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        fill(dialog, {"fred", "Фред", 0, "", "", 0, "", ""});
        save(dialog);
        QVERIFY(waitUntil([this] { return f->boxes.size() == 2; }, sshOperationMs));
        QCOMPARE(f->boxes.last().text, QStringLiteral("Ключ сервера изменился"));
        QVERIFY(!f->window->savePending());
        QCOMPARE(f->window->pendingFileOperations(), 0);
        QVERIFY(!fileWritten("fred"));
        QVERIFY(openAddDialog());
    }

    // The server's key changed: the save asks, and after the approval the same content is saved.
    void changedKeyOnSaveApproved()
    {
        // Another key for this host, from an earlier server.
        QProcess keygen;
        keygen.start("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", keys.filePath("old")});
        QVERIFY(keygen.waitForFinished(30000));
        const QList<QByteArray> old = readAll(keys.filePath("old.pub")).split(' ');
        writeAll(knownHosts(), "127.0.0.1 " + old.value(0) + ' ' + old.value(1) + '\n');
        f->answer = QMessageBox::Yes;
        CUserAddEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        fill(dialog, {"gus", "Гас", 1, "Бета", "alarm.local", 0, "", ""});
        save(dialog);
        QVERIFY(waitUntil([this] { return adminCommands().size() == 2; }, sshOperationMs));
        QCOMPARE(f->boxes.size(), 1);
        checkQuestion(f->boxes.first(), QStringLiteral("Ключ сервера изменился"));
        QVERIFY(
            readAll(folder + "/gus.xml").contains("<user id=\"gus\" groups=\"Бета;\" role=\"dispatcher\""));
        QCOMPARE(adminCommands().first(),
                 QStringLiteral("api db insert/alarms/gus/alarm.local .1.3.6.1.4.1.47716.1.1.0\n\n"));
        QVERIFY(readAll(knownHosts()).contains(knownHostsLine().split(' ').at(2)));
        QVERIFY(!f->window->savePending());
    }

    // A slow information request answered while a new subscriber is saved: the loud-alarm entry set
    // is the new subscriber's, not the one whose profile arrived in between.
    void loadAnsweredDuringSave()
    {
        CUserAddEditDialog *dialog = openAddDialog();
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
        QCOMPARE(openDialogs<CUserInfoDialog>().size(), 1);
        QCOMPARE(text(openDialogs<CUserInfoDialog>().first(), "loginField"), QStringLiteral("alice"));
        QVERIFY(fileWritten("gina"));
        QVERIFY(f->boxes.isEmpty());
    }

    // An information request fails while the new-subscriber dialog is open: the dialog stays the
    // window's, and its save is written.
    void fileErrorWithAddDialogOpen()
    {
        CUserAddEditDialog *dialog = openAddDialog();
        QVERIFY(dialog);
        emit tree()->userInformation(QStringLiteral("nobody@127.0.0.1"));
        QVERIFY(waitUntil([this] { return f->boxes.size() == 1; }, sshOperationMs));
        QVERIFY(f->boxes.first().text.startsWith(QStringLiteral("Ошибка на сервере SSH ")));
        // Still the window's: the button does not open a second one.
        f->press(QStringLiteral("addUserButton"));
        QCOMPARE(openDialogs<CUserAddEditDialog>(), QList<CUserAddEditDialog *>{dialog});
        fill(dialog, {"hank", "Хэнк", 0, "", "", 0, "", ""});
        save(dialog);
        QVERIFY(waitUntil([this] { return adminCommands().size() == 2; }, sshOperationMs));
        QVERIFY(fileWritten("hank"));
        QCOMPARE(adminCommands().first(), QStringLiteral("api db delete/alarms/hank\n\n"));
    }
};

QTEST_MAIN(tst_subscriberadmin)
#include "tst_subscriberadmin.moc"
