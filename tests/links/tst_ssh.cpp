// SPDX-License-Identifier: GPL-3.0-or-later
// The SSH/SFTP link against the real OpenSSH server of the test environment: first contact and the
// known hosts, reads and writes of every size, sessions that die or stall, and servers without
// OpenSSH's rename. The tests stop, stall and restart that server's sessions (SshServerControl); the
// SSH worker on the same server is links/tst_sshworker.
#include "EslTestKit.h"
#include "SSHSFTPLink.h"
#include "SshServerControl.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace SshTestServer;

class tst_ssh : public QObject
{
    Q_OBJECT

    KnownHostsFiles hosts;
    std::unique_ptr<ServerAsStarted> server;

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_SSH_HOME");
        QVERIFY(hosts.isValid());
        server.reset(new ServerAsStarted);
    }

    // An unknown server key is recorded only when accepted, and only the key that was approved.
    void linkFirstContact()
    {
        SSHSFTPLink link;
        link.knownHostsFile = hosts.file("first_contact");
        const QByteArray file = QFile::decodeName(link.knownHostsFile).toLocal8Bit();

        QVERIFY(!link.Connect("127.0.0.1", "freeswitch", password(), false));
        QVERIFY(link.knownHostState == 0 || link.knownHostState == 4);
        QCOMPARE(link.fingerprint, keygenMd5());
        QVERIFY(!link.isConnected());
        QVERIFY(!readAll(file).contains(knownHostsLine().split(' ').at(2)));

        QVERIFY(!link.Connect("127.0.0.1", "freeswitch", password(), true, "00:11:22:33"));
        QVERIFY(!link.isConnected());
        QVERIFY(!readAll(file).contains(knownHostsLine().split(' ').at(2)));

        QVERIFY(link.Connect("127.0.0.1", "freeswitch", password(), true, keygenMd5()));
        QVERIFY(link.isConnected());
        QCOMPARE(link.authResult, 0);
        QVERIFY(readAll(file).contains(knownHostsLine().split(' ').at(2)));

        // Already connected: refused, and the stored login is kept for Reconnect.
        QVERIFY(!link.Connect("127.0.0.1", "freeswitch", "wrong", false));
        QVERIFY(link.isConnected());
        QVERIFY(link.Disconnect());
        QCOMPARE(link.knownHostState, -1);
        QVERIFY(!link.Disconnect());
        QVERIFY(link.Reconnect());
        QCOMPARE(link.knownHostState, 1);

        // An empty host is this machine; it is a host name of its own in the known-hosts file.
        QVERIFY(link.Disconnect());
        QVERIFY(!link.Connect("", "freeswitch", password(), false));
        QCOMPARE(link.knownHostState, 0);
        QVERIFY(link.Connect("", "freeswitch", password(), true));
        QVERIFY(readAll(file).contains("localhost "));
    }

    void linkWrongPassword()
    {
        SSHSFTPLink link;
        hosts.trust(link, "wrong_password");
        QVERIFY(!link.Connect("127.0.0.1", "freeswitch", password() + "x", false));
        QCOMPARE(link.knownHostState, 1);
        QCOMPARE(link.authResult, 1);
        QVERIFY(!link.lastError().isEmpty());
        QVERIFY(!link.isConnected());
    }

    void linkReadSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("one chunk exactly") << 16384;
        QTest::newRow("two chunks and a part") << 40000;
        QTest::newRow("empty file") << 0;
    }

    void linkReadSizes()
    {
        QFETCH(int, size);
        QByteArray content(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            content[i] = char(QRandomGenerator::global()->bounded(256));
        const QString path = home() + "/read.bin";
        writeAll(path, content);

        SSHSFTPLink link;
        hosts.trust(link, "read");
        QVERIFY(link.Connect("127.0.0.1", "freeswitch", password(), false));
        QByteArray out;
        QVERIFY(link.ReadFile(QFile::encodeName(path), out));
        QCOMPARE(out.size(), size);
        QVERIFY(out == content);
    }

    // A write replaces the whole file with mode 0640 and leaves nothing beside it.
    void linkWrite()
    {
        const QString target = home() + "/write/alice.xml";
        makeServerDir("write");
        writeAll(target, "old content, longer than the new one");

        SSHSFTPLink link;
        hosts.trust(link, "write");
        QVERIFY(link.Connect("127.0.0.1", "freeswitch", password(), false));

        QVERIFY(link.WriteFile(QFile::encodeName(target), "new"));
        QCOMPARE(readAll(target), QByteArray("new"));
        // Far above what the server takes in one request.
        const QByteArray large(1 << 20, 'y');
        QVERIFY(link.WriteFile(QFile::encodeName(home() + "/write/large.xml"), large));
        QVERIFY(readAll(home() + "/write/large.xml") == large);
        QVERIFY(QFile::remove(home() + "/write/large.xml"));
        QVERIFY(link.WriteFile(QFile::encodeName(home() + "/write/bob.xml"), "bob"));
        QCOMPARE(readAll(home() + "/write/bob.xml"), QByteArray("bob"));
        for (const QString &name : {QStringLiteral("alice.xml"), QStringLiteral("bob.xml")}) {
            struct stat st;
            QCOMPARE(stat(QFile::encodeName(home() + "/write/" + name).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0640u);
        }
        QCOMPARE(QDir(home() + "/write").entryList(QDir::Files | QDir::Hidden),
                 QStringList({"alice.xml", "bob.xml"}));

        // Refused before the server is asked, with a reason of its own.
        QVERIFY(!link.WriteFile(QFile::encodeName(target), QByteArray()));
        QCOMPARE(link.lastError(), QByteArray("Empty file content"));
        QCOMPARE(readAll(target), QByteArray("new"));

        QVERIFY(!link.WriteFile(QFile::encodeName(home() + "/no-such-dir/carol.xml"), "carol"));
        QVERIFY(link.fileMissing());
        QVERIFY(link.isConnected());
    }

    // Every operation opens and frees its own SFTP channel on the one connection.
    void linkManyOperationsAndDelete()
    {
        SSHSFTPLink link;
        hosts.trust(link, "many");
        QVERIFY(link.Connect("127.0.0.1", "freeswitch", password(), false));
        const QByteArray path = QFile::encodeName(home() + "/many.xml");
        for (int i = 0; i < 11; ++i) {
            writeAll(home() + "/many.xml", QByteArray::number(i));
            QVERIFY2(link.DeleteFile(path), link.lastError());
            QVERIFY(!QFile::exists(home() + "/many.xml"));
        }
        QByteArray out;
        QVERIFY(link.WriteFile(path, "eleven"));
        QVERIFY(link.ReadFile(path, out));
        QCOMPARE(out, QByteArray("eleven"));
        QVERIFY(link.isConnected());

        QVERIFY(link.DeleteFile(path));
        QVERIFY(!link.DeleteFile(path));
        QVERIFY(link.fileMissing());
        QVERIFY2(link.lastError().toLower().contains("no such file"), link.lastError());
    }

    // The server's session dies while the new content is on its way: the old file stays as it was.
    void linkInterruptedWrite()
    {
        const QString target = home() + "/interrupted.xml";
        writeAll(target, "the old profile");
        SSHSFTPLink link;
        hosts.trust(link, "interrupted");
        QVERIFY(link.Connect("127.0.0.1", "freeswitch", password(), false));

        const QByteArray big(64 << 20, 'x');
        std::atomic<int> result{-1};
        std::thread writer([&] { result = link.WriteFile(QFile::encodeName(target), big) ? 1 : 0; });
        const bool started = waitUntil(
            [&] {
                for (const QFileInfo &fi : QDir(home()).entryInfoList({"interrupted.xml.*"}, QDir::Files))
                    if (fi.size() > 0)
                        return true;
                return false;
            },
            serverChangeMs);
        const bool killed = started && killSessions();
        writer.join();
        QVERIFY(started);
        QVERIFY(killed);
        QCOMPARE(result.load(), 0);
        QVERIFY(link.connectionLost());
        QCOMPARE(readAll(target), QByteArray("the old profile"));
        for (const QFileInfo &fi : QDir(home()).entryInfoList({"interrupted.xml.*"}, QDir::Files))
            QFile::remove(fi.filePath());
    }

    // A server session that stops answering: the operation gives up after the transfer time-out with
    // a reason, and leaves no connection that looks alive; the next one connects afresh.
    void linkStalledSession()
    {
        const QString path = home() + "/stalled.xml";
        writeAll(path, "content");
        SSHSFTPLink link;
        hosts.trust(link, "stalled");
        QVERIFY(link.Connect("127.0.0.1", "freeswitch", password(), false));
        QByteArray out;
        QVERIFY(link.ReadFile(QFile::encodeName(path), out)); // the session is up and serving
        const QList<pid_t> stopped = stallSessions();
        auto release = qScopeGuard([&] {
            for (pid_t pid : stopped)
                kill(pid, SIGKILL);
        });

        out.clear();
        QVERIFY(!link.ReadFile(QFile::encodeName(path), out));
        QVERIFY(link.connectionLost());
        QVERIFY(!link.isConnected());
        QVERIFY2(link.lastError().contains("did not answer"), link.lastError());
        QVERIFY(link.Reconnect());
        QVERIFY(link.ReadFile(QFile::encodeName(path), out));
        QCOMPARE(out, QByteArray("content"));
    }

    // Servers without OpenSSH's atomic rename, and servers slow to confirm a rename: the save
    // replaces the old file all the same, and a new name is simply created.
    void linkWriteOnOtherServers_data()
    {
        QTest::addColumn<QStringList>("filter");
        QTest::newRow("no posix-rename") << QStringList{"--hide-posix-rename"};
        QTest::newRow("rename confirmed late") << QStringList{"--delay-rename-ms", "2500"};
        QTest::newRow("no posix-rename, renames confirmed late")
            << QStringList{"--hide-posix-rename", "--delay-rename-ms", "2500"};
    }

    void linkWriteOnOtherServers()
    {
        QFETCH(QStringList, filter);
        FilteredServer server;
        QVERIFY(server.start(filter));
        makeServerDir("other-servers");
        const QString dirPath = home() + "/other-servers/";
        for (const QString &name : QDir(dirPath).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dirPath + name);
        writeAll(dirPath + "alice.xml", "old content, longer than the new one");

        SSHSFTPLink link;
        hosts.trust(link, "other_servers", "127.0.0.2");
        QVERIFY(link.Connect("127.0.0.2", "freeswitch", password(), false));
        QVERIFY2(link.WriteFile(QFile::encodeName(dirPath + "alice.xml"), "new"), link.lastError());
        QVERIFY2(link.WriteFile(QFile::encodeName(dirPath + "bob.xml"), "bob"), link.lastError());
        QCOMPARE(readAll(dirPath + "alice.xml"), QByteArray("new"));
        QCOMPARE(readAll(dirPath + "bob.xml"), QByteArray("bob"));
        QCOMPARE(QDir(dirPath).entryList(QDir::Files | QDir::Hidden), QStringList({"alice.xml", "bob.xml"}));
        struct stat st;
        QCOMPARE(stat(QFile::encodeName(dirPath + "alice.xml").constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0640u);
        QVERIFY(link.isConnected());
    }

    // Without OpenSSH's rename, a new file that cannot take the old one's place puts the old one back.
    void linkWriteRefusedPutsOldFileBack()
    {
        FilteredServer server;
        QVERIFY(server.start({"--hide-posix-rename", "--refuse-rename-from", ".part"}));
        makeServerDir("put-back");
        const QString dirPath = home() + "/put-back/";
        writeAll(dirPath + "alice.xml", "the old profile");

        SSHSFTPLink link;
        hosts.trust(link, "put_back", "127.0.0.2");
        QVERIFY(link.Connect("127.0.0.2", "freeswitch", password(), false));
        QVERIFY(!link.WriteFile(QFile::encodeName(dirPath + "alice.xml"), "new"));
        QVERIFY2(link.lastError().contains("rename refused"), link.lastError());
        QVERIFY(!link.connectionLost());
        QCOMPARE(readAll(dirPath + "alice.xml"), QByteArray("the old profile"));
        QCOMPARE(QDir(dirPath).entryList(QDir::Files | QDir::Hidden), QStringList({"alice.xml"}));
    }

    void cleanupTestCase()
    {
        // Leave the server as the environment started it: running, with its own key.
        if (server)
            QVERIFY(server->restore());
    }
};

QTEST_GUILESS_MAIN(tst_ssh)
#include "tst_ssh.moc"
