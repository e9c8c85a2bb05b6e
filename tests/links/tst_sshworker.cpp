// SPDX-License-Identifier: GPL-3.0-or-later
// The SSH worker, in a thread of its own, against the real OpenSSH server of the test environment:
// first contact, loads, saves and erases with the signals the window gets, sessions lost between two
// requests, the server stopping in the middle of a transfer, refused connections and a changed host
// key. The tests stop, re-key and restart that server (SshServerControl); the SSH/SFTP link alone is
// links/tst_ssh.
#include "EslTestKit.h"
#include "Globals.h"
#include "SSHCommands.h"
#include "SSHSFTPLink.h"
#include "SshServerControl.h"
#include "XMLConfig.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

using namespace SshTestServer;

namespace {

struct Outcome
{
    QString signal;
    QVariantList args;
};

} // namespace

class tst_sshworker : public QObject
{
    Q_OBJECT

    KnownHostsFiles hosts;
    std::unique_ptr<ServerAsStarted> server;
    QThread workerThread;
    SSHCommands *worker = nullptr;
    QList<Outcome> outcomes;
    // The known-host state and the fingerprint of the last SSHKeyChanged.
    int keyState = 1;
    QString keyShown;

    void restartWithNewKey()
    {
        QVERIFY(stopServer());
        QVERIFY(newHostKey());
        QVERIFY(startServer());
    }

    // Runs one request on the worker's thread and returns the signals it sent.
    QList<Outcome> request(std::function<void(SSHCommands *)> call)
    {
        outcomes.clear();
        SSHCommands *w = worker;
        QMetaObject::invokeMethod(
            w, [w, call] { call(w); }, Qt::QueuedConnection);
        // Returns once the request has ended; its signals are then waiting in this thread's queue.
        QMetaObject::invokeMethod(
            w, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents(this);
        return outcomes;
    }

    QList<Outcome> requestOperation(const QString &operation, const QString &path, const QString &content)
    {
        return request([&](SSHCommands *w) {
            if (operation == "load")
                w->LoadFile(path);
            else if (operation == "save")
                w->SaveFile(path, content);
            else
                w->EraseFile(path);
        });
    }

    void record(const char *signal, const QVariantList &args) { outcomes.append({signal, args}); }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_SSH_HOME");
        QVERIFY(hosts.isValid());
        server.reset(new ServerAsStarted);
        config.LoginHost = QStringLiteral("127.0.0.1");
        config.EslPassword = QString::fromLocal8Bit(password());

        worker = new SSHCommands;
        worker->moveToThread(&workerThread);
        connect(&workerThread, &QThread::finished, worker, &QObject::deleteLater);
        connect(worker, &SSHCommands::FileLoaded, this,
                [this](const QString &t) { record("FileLoaded", {t}); });
        connect(worker, &SSHCommands::FileSaved, this, [this] { record("FileSaved", {}); });
        connect(worker, &SSHCommands::FileDeleted, this, [this] { record("FileDeleted", {}); });
        connect(worker, &SSHCommands::FileLoadSaveError, this,
                [this](const QString &m) { record("FileLoadSaveError", {m}); });
        connect(worker, &SSHCommands::SSHKeyChanged, this,
                [this](const QString &f, const QString &c, bool e, int state, const QString &fingerprint) {
                    record("SSHKeyChanged", {f, c, e});
                    keyState = state;
                    keyShown = fingerprint;
                });
        workerThread.start();
    }

    // Every test starts without a connection of the process-wide link.
    void init() { sshLink.Disconnect(); }

    // First contact: the load asks about the key, the approval records it, the repeated load succeeds.
    void workerFirstContact()
    {
        sshLink.knownHostsFile = hosts.file("worker_first_contact");
        writeAll(home() + "/first.xml", "<include/>");

        // A save never offers an unknown key for approval.
        QList<Outcome> out = request([](SSHCommands *w) { w->SaveFile(home() + "/first.xml", "<new/>"); });
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, QString("FileLoadSaveError"));
        QCOMPARE(out[0].args[0].toString(), QString("Нет связи с SSH сервером"));

        out = request([](SSHCommands *w) { w->LoadFile(home() + "/first.xml"); });
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, QString("SSHKeyChanged"));
        QCOMPARE(out[0].args, QVariantList({home() + "/first.xml", QString(), false}));
        QVERIFY(keyState == 0 || keyState == 4);
        QCOMPARE(keyShown.toLatin1(), keygenMd5());

        QVERIFY(request([this](SSHCommands *w) { w->ReregisterSSHKey(keyShown); }).isEmpty());
        QVERIFY(readAll(hosts.file("worker_first_contact")).contains(knownHostsLine().split(' ').at(2)));

        out = request([](SSHCommands *w) { w->LoadFile(home() + "/first.xml"); });
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, QString("FileLoaded"));
        QCOMPARE(out[0].args[0].toString(), QString("<include/>"));
        QCOMPARE(readAll(home() + "/first.xml"), QByteArray("<include/>"));
    }

    void workerOperations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("fileAfter");

        const QString profile = QStringLiteral("<user id=\"alice\" name=\"Алиса Петровна\"/>");
        // Each request is the first of a sign-in period: it connects first.
        QTest::newRow("save") << "save"
                              << "new.xml" << profile << "FileSaved" << QString() << profile;
        QTest::newRow("load") << "load"
                              << "fixture.xml" << QString() << "FileLoaded" << profile << profile;
        QTest::newRow("load of a missing file") << "load"
                                                << "missing.xml" << QString() << "FileLoadSaveError"
                                                << "Ошибка на сервере SSH ,SFTP server: No such file"
                                                << "<missing>";
        QTest::newRow("save with empty content") << "save"
                                                 << "fixture.xml" << QString() << "FileLoadSaveError"
                                                 << "Ошибка на сервере SSH ,Empty file content" << profile;
        QTest::newRow("erase") << "erase"
                               << "fixture.xml" << QString() << "FileDeleted" << QString() << "<missing>";
        QTest::newRow("erase of a missing file")
            << "erase"
            << "missing.xml" << QString() << "FileDeleted" << QString() << "<missing>";
    }

    void workerOperations()
    {
        QFETCH(QString, operation);
        QFETCH(QString, file);
        QFETCH(QString, content);
        QFETCH(QString, signal);
        QFETCH(QString, argument);
        QFETCH(QString, fileAfter);

        hosts.trust(sshLink, "worker_operations");
        makeServerDir("operations");
        const QString dirPath = home() + "/operations/";
        QFile::remove(dirPath + "new.xml");
        writeAll(dirPath + "fixture.xml",
                 QStringLiteral("<user id=\"alice\" name=\"Алиса Петровна\"/>").toUtf8());

        const QString path = dirPath + file;
        const QList<Outcome> out = requestOperation(operation, path, content);
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, signal);
        QCOMPARE(out[0].args.value(0).toString(), argument);
        QCOMPARE(QString::fromUtf8(readAll(path)), fileAfter);
        QVERIFY(sshLink.isConnected());
    }

    // The server's session dies, or stops answering, between two requests: a load or a save connects
    // again once and reports only its success; an erase is not repeated, and the request after it
    // connects again.
    void workerSessionLost_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("signal");
        for (const bool stalled : {false, true}) {
            const char *how = stalled ? "stalled" : "killed";
            QTest::addRow("%s, load", how) << stalled << "load"
                                           << "FileLoaded";
            QTest::addRow("%s, save", how) << stalled << "save"
                                           << "FileSaved";
            QTest::addRow("%s, erase", how) << stalled << "erase"
                                            << "FileLoadSaveError";
        }
    }

    void workerSessionLost()
    {
        QFETCH(bool, stalled);
        QFETCH(QString, operation);
        QFETCH(QString, signal);
        hosts.trust(sshLink, "worker_lost");
        const QString path = home() + "/lost.xml";
        writeAll(path, "before");

        QCOMPARE(request([&](SSHCommands *w) { w->LoadFile(path); }).value(0).signal, QString("FileLoaded"));
        QList<pid_t> stopped;
        auto release = qScopeGuard([&] {
            for (pid_t pid : stopped)
                kill(pid, SIGKILL);
        });
        if (stalled)
            stopped = stallSessions();
        else
            QVERIFY(killSessions());

        QList<Outcome> out = requestOperation(operation, path, "after");
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, signal);
        if (operation == "load")
            QCOMPARE(out[0].args[0].toString(), QString("before"));
        if (operation == "save")
            QCOMPARE(readAll(path), QByteArray("after"));
        if (operation == "erase") {
            const QString message = out[0].args[0].toString();
            QVERIFY2(message.startsWith("Ошибка на сервере SSH ,") && message.size() > 23,
                     qPrintable(message));
            QCOMPARE(readAll(path), QByteArray("before"));
            QVERIFY(!sshLink.isConnected());
            out = request([&](SSHCommands *w) { w->LoadFile(path); });
            QCOMPARE(out.size(), 1);
            QCOMPARE(out[0].signal, QString("FileLoaded"));
        }
    }

    // The server stops, as on a machine that shuts down, while a file goes to it or comes from it: the
    // dispatcher is told, the file on the server holds its old content whole, nothing of the broken
    // transfer is shown or left on the server, and once the server is back a load and a save work.
    void workerServerStopsMidTransfer_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("heading"); // of the message
        QTest::newRow("save") << "save"
                              << "Ошибка на сервере SSH ,";
        QTest::newRow("load") << "load"
                              << "Ошибка установления связи с сервером по SSH ,";
    }

    void workerServerStopsMidTransfer()
    {
        QFETCH(QString, operation);
        QFETCH(QString, heading);
        hosts.trust(sshLink, "stopped_mid_transfer");
        makeServerDir("stopped");
        const QString dirPath = home() + "/stopped/";
        for (const QString &name : QDir(dirPath).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dirPath + name);
        const QString path = dirPath + "alice.xml";
        // Long enough to stop the server in its middle.
        const QByteArray large(64 << 20, 'x');
        const QByteArray old = operation == "load" ? large : QByteArray("<include>the old profile</include>");
        writeAll(path, old);

        outcomes.clear();
        SSHCommands *w = worker;
        QMetaObject::invokeMethod(
            w,
            [w, path, operation, large] {
                if (operation == "load")
                    w->LoadFile(path);
                else
                    w->SaveFile(path, QString::fromLatin1(large));
            },
            Qt::QueuedConnection);
        const bool midTransfer = waitUntil(
            [&] {
                if (operation == "load")
                    return sessionHasOpen(path);
                for (const QFileInfo &fi : QDir(dirPath).entryInfoList({"alice.xml.*"}, QDir::Files))
                    if (fi.size() > 0)
                        return true;
                return false;
            },
            serverChangeMs);
        bool running = !(midTransfer && stopServer());
        const auto restart = qScopeGuard([&running] {
            if (!running)
                startServer();
        });
        QVERIFY(midTransfer);
        QVERIFY(!running);

        // The request ends once, with a message.
        QVERIFY(waitUntil([this] { return !outcomes.isEmpty(); }, serverChangeMs));
        QMetaObject::invokeMethod(
            w, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents(this);
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes[0].signal, QString("FileLoadSaveError"));
        const QString message = outcomes[0].args[0].toString();
        QVERIFY2(message.startsWith(heading) && message.size() > heading.size(), qPrintable(message));
        QVERIFY(readAll(path) == old);

        QVERIFY(running = startServer());
        QList<Outcome> out = request([&](SSHCommands *w) { w->LoadFile(path); });
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, QString("FileLoaded"));
        QVERIFY(out[0].args[0].toString() == QString::fromLatin1(old));
        out = request([&](SSHCommands *w) { w->SaveFile(path, "<include>the new profile</include>"); });
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, QString("FileSaved"));
        QCOMPARE(readAll(path), QByteArray("<include>the new profile</include>"));
        QCOMPARE(QDir(dirPath).entryList(QDir::Files | QDir::Hidden), QStringList{"alice.xml"});
    }

    void workerConnectionRefused_data()
    {
        QTest::addColumn<bool>("serverRunning");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        const QString denied = QStringLiteral("Доступ запрещён, пароль или имя пользователя неверны");
        const QString noLink = QStringLiteral("Нет связи с SSH сервером");
        QTest::newRow("wrong password, load") << true << "load" << denied;
        QTest::newRow("wrong password, save") << true << "save" << denied;
        QTest::newRow("port closed, load") << false << "load" << noLink;
        QTest::newRow("port closed, save") << false << "save" << noLink;
        QTest::newRow("port closed, erase") << false << "erase" << noLink;
    }

    void workerConnectionRefused()
    {
        QFETCH(bool, serverRunning);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        hosts.trust(sshLink, "worker_refused");
        const QString eslPassword = config.EslPassword;
        if (serverRunning)
            config.EslPassword += "-wrong";
        else
            QVERIFY(stopServer());
        const QString path = home() + "/refused.xml";
        const QList<Outcome> out = requestOperation(operation, path, "content");
        config.EslPassword = eslPassword;
        if (!serverRunning)
            QVERIFY(startServer());
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, QString("FileLoadSaveError"));
        QCOMPARE(out[0].args[0].toString(), message);
        QVERIFY(!sshLink.isConnected());
        if (!serverRunning) {
            QCOMPARE(sshLink.connectResult, -1);
            // No key was seen, so none from an earlier connection may be offered for approval.
            QVERIFY(sshLink.fingerprint.isEmpty());
        }
    }

    // A changed key is reported with the request to repeat; an approval only records the key shown.
    void workerKeyChanged()
    {
        hosts.trust(sshLink, "worker_key_changed");
        const QString knownHostsPath = QFile::decodeName(sshLink.knownHostsFile);
        const QString path = home() + "/changed.xml";
        writeAll(path, "old");

        restartWithNewKey();
        const QByteArray shown = keygenMd5();
        QList<Outcome> out = request([&](SSHCommands *w) { w->SaveFile(path, "pending save"); });
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, QString("SSHKeyChanged"));
        QCOMPARE(out[0].args, QVariantList({path, QString("pending save"), false}));
        QCOMPARE(keyState, 2);
        QCOMPARE(keyShown.toLatin1(), shown);
        out = request([&](SSHCommands *w) { w->EraseFile(path); });
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].args, QVariantList({path, QString(), true}));

        // The key changes again while the dispatcher looks at the question: the approval is of the key
        // shown, and another one is not recorded.
        restartWithNewKey();
        const QByteArray before = readAll(knownHostsPath);
        QVERIFY(request([&](SSHCommands *w) { w->ReregisterSSHKey(QString::fromLatin1(shown)); }).isEmpty());
        QCOMPARE(readAll(knownHostsPath), before);
        QVERIFY(!sshLink.isConnected());

        out = request([&](SSHCommands *w) { w->SaveFile(path, "pending save"); });
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, QString("SSHKeyChanged"));
        QCOMPARE(keyShown.toLatin1(), keygenMd5());
        QVERIFY(keyShown.toLatin1() != shown);
        QCOMPARE(readAll(path), QByteArray("old"));

        QVERIFY(request([this](SSHCommands *w) { w->ReregisterSSHKey(keyShown); }).isEmpty());
        QVERIFY(sshLink.isConnected());
        out = request([&](SSHCommands *w) { w->SaveFile(path, "pending save"); });
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].signal, QString("FileSaved"));
        QCOMPARE(readAll(path), QByteArray("pending save"));

        // A reconnection never records a key.
        restartWithNewKey();
        QVERIFY(!sshLink.Reconnect());
        QCOMPARE(sshLink.knownHostState, 2);
    }

    void cleanupTestCase()
    {
        workerThread.quit();
        workerThread.wait();
        sshLink.Disconnect();
        // Leave the server as the environment started it: running, with its own key.
        if (server)
            QVERIFY(server->restore());
    }
};

QTEST_GUILESS_MAIN(tst_sshworker)
#include "tst_sshworker.moc"
