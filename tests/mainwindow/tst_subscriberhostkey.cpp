// SPDX-License-Identifier: GPL-3.0-or-later
// The host-key question of the real window's file operations on the test environment's OpenSSH server:
// an unknown key on a load, approved and declined, and a changed key on a save.
#include "EslTestKit.h"
#include "MainWindow.h"
#include "SshTestServer.h"
#include "SubscriberAdminFixture.h"
#include "SubscriberCard.h"
#include "SubscriberEditDialog.h"

#include <QtTest>

using namespace SshTestServer;

class tst_subscriberhostkey : public QObject, public SubscriberAdminFixture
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

    // First contact on a load: the question names the host and shows the key's fingerprint; approved,
    // the key is recorded and the load repeated.
    void unknownKeyOnLoadApproved()
    {
        writeAll(knownHosts(), QByteArray());
        f->answer = QMessageBox::Yes;
        askForInformation(QStringLiteral("alice"));
        QVERIFY(waitUntil([] { return openDialogs<SubscriberCard>().size() == 1; }, sshOperationMs));
        QCOMPARE(f->boxes.size(), 1);
        checkQuestion(f->boxes.first(),
                      QStringLiteral("Сервер 127.0.0.1 отсутствует в списке известных хостов"));
        QCOMPARE(text(openDialogs<SubscriberCard>().first(), "loginField"), QStringLiteral("alice"));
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
        QVERIFY(openDialogs<SubscriberCard>().isEmpty());
        QCOMPARE(readAll(knownHosts()), QByteArray());

        // A changed key on a save, declined: the save ends and the new-subscriber button works again.
        writeAll(
            knownHosts(),
            "127.0.0.1 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHvnd2q2cS7Yl0fpuD1w0dTJm6cX2yqA3Gk7O1hM7mCq\n");
        SubscriberEditDialog *dialog = openAddDialog();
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
        SubscriberEditDialog *dialog = openAddDialog();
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
};

QTEST_MAIN(tst_subscriberhostkey)
#include "tst_subscriberhostkey.moc"
