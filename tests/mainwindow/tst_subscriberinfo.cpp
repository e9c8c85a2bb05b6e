// SPDX-License-Identifier: GPL-3.0-or-later
// Subscriber profiles in the real window: read over SFTP from the test environment's OpenSSH server
// and shown from the tree's menu, two loads at once, and what the window says when a load fails.
#include "EslTestKit.h"
#include "Globals.h"
#include "MainWindow.h"
#include "SshTestServer.h"
#include "SubscriberAdminFixture.h"
#include "SubscriberCard.h"
#include "SubscriberEditDialog.h"
#include "UserListView.h"
#include "XMLConfig.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace SshTestServer;

class tst_subscriberinfo : public QObject, public SubscriberAdminFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_SSH_HOME");
        setUp();
    }
    void cleanupTestCase() { f.reset(); }
    // Each test opens its own window and cleanup closes it, so cards and pending reads from one
    // test cannot carry into the next.
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // The tree's menu, the file read over SFTP, the profile in the information dialog.
    void informationFromTheTree()
    {
        // The card appears only after the profile file has been read over SFTP, so the check waits
        // up to sshOperationMs instead of looking at once.
        askForInformation(QStringLiteral("alice"));
        QVERIFY(waitUntil([] { return openDialogs<SubscriberCard>().size() == 1; }, sshOperationMs));
        SubscriberCard *info = openDialogs<SubscriberCard>().first();
        QCOMPARE(info->windowTitle(), QStringLiteral("Информация о пользователе Алиса & Co"));
        QCOMPARE(text(info, "nameField"), QStringLiteral("Алиса & Co"));
        QCOMPARE(text(info, "loginField"), QStringLiteral("alice"));
        QCOMPARE(text(info, "typeField"), QStringLiteral("Диспетчер"));
        // Each group sits on its own line and the last one is followed by a newline too, so the
        // expected text ends in "\n".
        QCOMPARE(info->findChild<QPlainTextEdit *>("groupsBox")->toPlainText(),
                 QStringLiteral("Альфа\nСмена 2\n"));
        QCOMPARE(text(info, "alarmField"), QStringLiteral("Нет громкого боя"));
        QCOMPARE(info->minimumWidth(), 681);
        QCOMPARE(text(info->findChild<QWidget *>("operatorColumn2"), "operatorPhone"),
                 QStringLiteral("2002"));
        // No message box was shown, and no file operation is still pending once the card is open.
        QVERIFY(f->boxes.isEmpty());
        QCOMPARE(f->window->pendingFileOperations(), 0);

        // While it is open the new-subscriber button does nothing; closed, it works again.
        f->press(QStringLiteral("addUserButton"));
        QVERIFY(openDialogs<SubscriberEditDialog>().isEmpty());
        QTest::mousePress(info->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
        QVERIFY(openAddDialog());
    }

    // Two requests before either is answered: each file is read against its own user name.
    void overlappingLoads()
    {
        // Both signals are emitted before the event loop runs, so both reads are in flight
        // together, which the count of two confirms.
        emit tree()->userInformation(QStringLiteral("alice@127.0.0.1"));
        emit tree()->userInformation(QStringLiteral("bob@127.0.0.1"));
        QCOMPARE(f->window->pendingFileOperations(), 2);
        QVERIFY(waitUntil([] { return openDialogs<SubscriberCard>().size() == 2; }, sshOperationMs));
        QStringList logins;
        // The cards open in no fixed order, so each becomes "login/type" and the list is sorted; a
        // card showing alice's login with bob's type would fail the comparison.
        for (SubscriberCard *info : openDialogs<SubscriberCard>())
            logins << text(info, "loginField") + "/" + text(info, "typeField");
        logins.sort();
        QCOMPARE(logins, QStringList({"alice/Диспетчер", "bob/Техник"}));
        QVERIFY(f->boxes.isEmpty());
    }

    // Columns: the address sent from the tree, the user file template ("-" clears it, empty keeps
    // the configured one), the expected box text, and whether a file read is started at all.
    void informationFailures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("pattern"); // empty: the test's folder
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("requested");
        // The test writes alice's profile as carl.xml for every row, so the id inside differs from
        // the name asked for; %1 stands for the folder.
        QTest::newRow("another id in the file")
            << "carl@127.0.0.1"
            << ""
            << "Неожиданный идентификатор пользователя в файле %1/carl.xml: ожидалось carl, "
               "найдено alice"
            << true;
        QTest::newRow("no such file") << "nobody@127.0.0.1"
                                      << ""
                                      << "Ошибка на сервере SSH ,SFTP server: No such file" << true;
        // With no template, or with a fixed path that names one file for every user, the request
        // is refused before any read, so requested is false.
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
        // Read right after the emit: one pending operation means a read was started, and zero
        // means the request was refused at once.
        QCOMPARE(f->window->pendingFileOperations(), requested ? 1 : 0);
        // Every row ends in a message box, whether the refusal came at once or after the server
        // answered.
        QVERIFY(waitUntil([this] { return !f->boxes.isEmpty(); }, sshOperationMs));
        // Exactly one box is expected; only a message containing %1 has the folder filled in.
        QCOMPARE(boxTexts(), QStringList{message.contains("%1") ? message.arg(folder) : message});
        QCOMPARE(f->window->pendingFileOperations(), 0);
        QVERIFY(openDialogs<SubscriberCard>().isEmpty());
    }
};

QTEST_MAIN(tst_subscriberinfo)
#include "tst_subscriberinfo.moc"
