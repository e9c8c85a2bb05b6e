// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubscriberAdminFixture.h"

#include "ContextMenus.h"
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "MainWindow.h"
#include "SSHSFTPLink.h"
#include "SshTestServer.h"
#include "SubscriberCard.h"
#include "SubscriberEditDialog.h"
#include "UserListModel.h"
#include "UserListView.h"
#include "XMLConfig.h"

#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace SshTestServer;

const QString SubscriberAdminFixture::aliceFile = QStringLiteral(
    "<?xml version=\"1.0\"?>\n<include>\n"
    "  <user id=\"alice\" groups=\"Альфа;Смена 2;\" role=\"dispatcher\" allow=\"\">\n"
    "    <params>\n      <param name=\"password\" value=\"a-secret\"/>\n"
    "      <param name=\"vm-password\" value=\"1000\"/>\n    </params>\n"
    "    <variables>\n      <variable name=\"user_context\" value=\"default\"/>\n"
    "      <variable name=\"effective_caller_id_name\" value=\"Алиса &amp; Co\"/>\n    </variables>\n"
    "    <operators>\n      <operator name=\"Первый\" telephone=\"+79001234567\"/>\n"
    "      <operator name=\"Второй\" telephone=\"2002\"/>\n    </operators>\n"
    "  </user>\n</include>\n");

void SubscriberAdminFixture::setUp()
{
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

void SubscriberAdminFixture::openWindow()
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

void SubscriberAdminFixture::closeWindow()
{
    f->closeWindow();
    // Dialogs that were no longer the window's go too. A dialog takes its own top-level
    // widgets (a drop-down's list) with it: they are all found before any is deleted.
    QList<QPointer<QWidget>> dialogs;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<SubscriberCard *>(top) || qobject_cast<SubscriberEditDialog *>(top))
            dialogs << top;
    for (const QPointer<QWidget> &dialog : dialogs)
        delete dialog.data();
}

UserListView *SubscriberAdminFixture::tree() const
{
    return f->find<UserListView>(QStringLiteral("userView"));
}

QStringList SubscriberAdminFixture::adminCommands() const
{
    QStringList out;
    for (const QByteArray &command : f->server.receivedCommands())
        if (command.startsWith("api db ") || command.startsWith("api reloadxml"))
            out << QString::fromUtf8(command);
    return out;
}

bool SubscriberAdminFixture::settled()
{
    ReplyRecorder recorder;
    f->console.link->sendRequest(QStringLiteral("api version\n\n"), &recorder, "reply", QVariant());
    return waitUntil([&] { return !recorder.replies.isEmpty(); }, 30000);
}

QStringList SubscriberAdminFixture::boxTexts() const
{
    QStringList out;
    for (const MessageBoxes::Box &box : f->boxes)
        out << box.text;
    return out;
}

QModelIndex SubscriberAdminFixture::rowOf(const QString &id) const
{
    return f->console.users
        ->match(f->console.users->index(0, 0), UserListModel::UriRole, id + QStringLiteral("@127.0.0.1"), 1,
                Qt::MatchExactly | Qt::MatchRecursive)
        .value(0);
}

void SubscriberAdminFixture::askForInformation(const QString &id)
{
    // A directory reload set off by an earlier save may be filling the tree again.
    QVERIFY(waitUntil([&] { return rowOf(id).isValid(); }, sshOperationMs));
    tree()->expandAll();
    const QModelIndex row = rowOf(id);
    tree()->scrollTo(row);
    const QString menu = withContextMenu(tree()->viewport(), tree()->visualRect(row).center(),
                                         [](QMenu *m) { chooseFromMenu(m, QStringLiteral("userInfoAction")); });
    QCOMPARE(menu, "userMenu|" + id + "@127.0.0.1");
}

SubscriberEditDialog *SubscriberAdminFixture::openAddDialog()
{
    f->press(QStringLiteral("addUserButton"));
    const QList<SubscriberEditDialog *> dialogs = openDialogs<SubscriberEditDialog>();
    return dialogs.size() == 1 ? dialogs.first() : nullptr;
}

void SubscriberAdminFixture::fill(SubscriberEditDialog *dialog, const NewSubscriber &s)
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

void SubscriberAdminFixture::save(SubscriberEditDialog *dialog)
{
    // The button acts when it goes down; the dialog is gone before it could be released.
    QTest::mousePress(dialog->findChild<QPushButton *>("saveButton"), Qt::LeftButton);
}

bool SubscriberAdminFixture::fileWritten(const QString &login) const
{
    return QFile::exists(folder + '/' + login + ".xml");
}

void SubscriberAdminFixture::checkQuestion(const MessageBoxes::Box &box, const QString &text)
{
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, text);
    QCOMPARE(box.informativeText, "Отпечаток:" + QString::fromLatin1(keygenMd5()).toUpper());
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::Cancel);
    QCOMPARE(box.buttonText(QMessageBox::Yes), QStringLiteral("Подключиться"));
    QCOMPARE(box.buttonText(QMessageBox::Cancel), QStringLiteral("Отменить"));
    QCOMPARE(box.defaultButton, QMessageBox::Cancel);
}
