// SPDX-License-Identifier: GPL-3.0-or-later
// The SSH/SFTP link and the SSH worker against the real OpenSSH server of the test environment. The
// tests stop, re-key and restart that server: every program that talks to it takes the CTest resource
// lock "test-sshd" (tests/CMakeLists.txt), and this one leaves it running with its own key.
#include "EslTestKit.h"
#include "Globals.h"
#include "SSHCommands.h"
#include "SSHSFTPLink.h"
#include "SshTestServer.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace SshTestServer;

bool portOpen(const QString &address = QStringLiteral("127.0.0.1"))
{
    QTcpSocket socket;
    socket.connectToHost(address, 22);
    return socket.waitForConnected(2000);
}

// How long to wait for a server-side change that announces itself by no signal.
constexpr int serverChangeMs = 30000;

pid_t daemonPid()
{
    return readAll(runDir() + "/sshd.pid").trimmed().toInt();
}

// Whether the process has ended (a zombie has: it holds no port and reads no key any more).
bool ended(pid_t pid)
{
    const QByteArray stat = readAll("/proc/" + QString::number(pid) + "/stat");
    return stat == "<missing>" || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

// The server-side processes of every open session: all descendants of the listening daemon.
QList<pid_t> sessionPids()
{
    const pid_t daemon = daemonPid();
    QMap<pid_t, QList<pid_t>> children;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray stat = readAll("/proc/" + entry + "/stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) != "Z")
            children[fields.at(1).toInt()].append(pid);
    }
    QList<pid_t> result, queue{daemon};
    while (!queue.isEmpty()) {
        const QList<pid_t> next = children.value(queue.takeFirst());
        result += next;
        queue += next;
    }
    return result;
}

// Whether a server session has the file open: a transfer of it is under way.
bool sessionHasOpen(const QString &path)
{
    for (pid_t pid : sessionPids()) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == path)
                return true;
    }
    return false;
}

bool allEnded(const QList<pid_t> &pids)
{
    return std::all_of(pids.cbegin(), pids.cend(), ended);
}

bool killSessions()
{
    const QList<pid_t> pids = sessionPids();
    for (pid_t pid : pids)
        kill(pid, SIGKILL);
    return !pids.isEmpty() && waitUntil([&] { return allEnded(pids); }, serverChangeMs);
}

// Stops the sessions' processes where they are; they stay stopped until killed.
QList<pid_t> stallSessions()
{
    const QList<pid_t> pids = sessionPids();
    for (pid_t pid : pids)
        kill(pid, SIGSTOP);
    return pids;
}

// The daemon and its sessions, which outlive it (one still starting would read the host key), are
// gone when this returns true.
bool stopServer()
{
    const pid_t daemon = daemonPid();
    const QList<pid_t> pids = QList<pid_t>{daemon} + sessionPids();
    if (daemon <= 0 || kill(daemon, SIGTERM) != 0)
        return false;
    // A client whose session ends then finds the port closed, as after a machine's shutdown.
    if (!waitUntil([daemon] { return ended(daemon); }, serverChangeMs))
        return false;
    for (pid_t pid : pids.mid(1))
        kill(pid, SIGKILL);
    return waitUntil([&] { return allEnded(pids); }, serverChangeMs);
}

// The test environment runs its servers ahead of the tests in the processor's queue, as servers on
// machines of their own would be; a restarted server keeps that.
int serverNice = 0;

bool startServer()
{
    QFile::remove(runDir() + "/sshd.pid");
    const int rc = QProcess::execute("nice", {"-n", QString::number(serverNice), "/usr/sbin/sshd", "-f",
                                              runDir() + "/sshd_config", "-E", runDir() + "/sshd-restarted.log"});
    return rc == 0 &&
           waitUntil([] { return QFile::exists(runDir() + "/sshd.pid") && portOpen(); }, serverChangeMs);
}

bool newHostKey()
{
    QFile::remove(hostKey());
    QFile::remove(hostKey() + ".pub");
    return QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", hostKey()}) == 0;
}

// A second server on 127.0.0.2:22 with the test server's key, account and settings, whose SFTP
// subsystem is OpenSSH's behind sftp_filter (tests/support) with the given options: an older or
// slower server. It ends with the object.
class FilteredServer
{
public:
    ~FilteredServer()
    {
        process.terminate();
        process.waitForFinished(serverChangeMs);
    }

    bool start(const QStringList &filterOptions)
    {
        // The subsystem runs as the server's account: the filter goes where that account may run it.
        const QString filter = dir.filePath("sftp_filter");
        if (!dir.isValid() || !QFile::copy(QCoreApplication::applicationDirPath() + "/sftp_filter", filter))
            return false;
        const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(dir.path(), everyone);
        QFile::setPermissions(filter, everyone);
        QByteArray config;
        for (const QByteArray &line : readAll(runDir() + "/sshd_config").split('\n')) {
            if (line.startsWith("ListenAddress "))
                config += "ListenAddress 127.0.0.2\n";
            else if (line.startsWith("PidFile "))
                config += "PidFile " + QFile::encodeName(dir.filePath("sshd.pid")) + '\n';
            else if (line.startsWith("Subsystem "))
                config += "Subsystem sftp " + QFile::encodeName(filter) + ' ' + filterOptions.join(' ').toUtf8() + '\n';
            else
                config += line + '\n';
        }
        writeAll(dir.filePath("sshd_config"), config);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start("nice", {"-n", QString::number(serverNice), "/usr/sbin/sshd", "-D", "-e", "-f",
                               dir.filePath("sshd_config")});
        return process.waitForStarted(serverChangeMs) &&
               waitUntil([] { return portOpen(QStringLiteral("127.0.0.2")); }, serverChangeMs);
    }

private:
    QTemporaryDir dir;
    QProcess process;
};

struct Outcome
{
    QString signal;
    QVariantList args;
};

} // namespace

class tst_ssh : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray originalKey, originalPub;
    QThread workerThread;
    SSHCommands *worker = nullptr;
    QList<Outcome> outcomes;
    // The known-host state and the fingerprint of the last SSHKeyChanged.
    int keyState = 1;
    QString keyShown;

    QByteArray knownHosts(const char *name) const { return QFile::encodeName(dir.filePath(name)); }

    // Points the link at a known-hosts file of its own that holds the server's current key.
    void trustServer(SSHSFTPLink &link, const char *name, const QByteArray &host = "127.0.0.1") const
    {
        link.knownHostsFile = knownHosts(name);
        writeAll(QFile::decodeName(link.knownHostsFile), knownHostsLine(host));
    }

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
        QVERIFY(dir.isValid());
        originalKey = readAll(hostKey());
        originalPub = readAll(hostKey() + ".pub");
        serverNice = getpriority(PRIO_PROCESS, id_t(daemonPid()));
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

    // An unknown server key is recorded only when accepted, and only the key that was approved.
    void linkFirstContact()
    {
        SSHSFTPLink link;
        link.knownHostsFile = knownHosts("first_contact");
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
        trustServer(link, "wrong_password");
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
        trustServer(link, "read");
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
        trustServer(link, "write");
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
        trustServer(link, "many");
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
        trustServer(link, "interrupted");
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

    // First contact: the load asks about the key, the approval records it, the repeated load succeeds.
    void workerFirstContact()
    {
        sshLink.knownHostsFile = knownHosts("worker_first_contact");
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
        QVERIFY(readAll(knownHosts("worker_first_contact")).contains(knownHostsLine().split(' ').at(2)));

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

        trustServer(sshLink, "worker_operations");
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
        trustServer(sshLink, "worker_lost");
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
            QVERIFY2(message.startsWith("Ошибка на сервере SSH ,") && message.size() > 23, qPrintable(message));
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
        trustServer(sshLink, "stopped_mid_transfer");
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

    // A server session that stops answering: the operation gives up after the transfer time-out with
    // a reason, and leaves no connection that looks alive; the next one connects afresh.
    void linkStalledSession()
    {
        const QString path = home() + "/stalled.xml";
        writeAll(path, "content");
        SSHSFTPLink link;
        trustServer(link, "stalled");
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
        trustServer(link, "other_servers", "127.0.0.2");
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
        trustServer(link, "put_back", "127.0.0.2");
        QVERIFY(link.Connect("127.0.0.2", "freeswitch", password(), false));
        QVERIFY(!link.WriteFile(QFile::encodeName(dirPath + "alice.xml"), "new"));
        QVERIFY2(link.lastError().contains("rename refused"), link.lastError());
        QVERIFY(!link.connectionLost());
        QCOMPARE(readAll(dirPath + "alice.xml"), QByteArray("the old profile"));
        QCOMPARE(QDir(dirPath).entryList(QDir::Files | QDir::Hidden), QStringList({"alice.xml"}));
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
        trustServer(sshLink, "worker_refused");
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
        trustServer(sshLink, "worker_key_changed");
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
        if (originalKey.isEmpty())
            return;
        // Leave the server as the environment started it: running, with its own key.
        QVERIFY(stopServer());
        writeAll(hostKey(), originalKey);
        QFile::setPermissions(hostKey(), QFile::ReadOwner | QFile::WriteOwner);
        writeAll(hostKey() + ".pub", originalPub);
        QVERIFY(startServer());
    }
};

QTEST_GUILESS_MAIN(tst_ssh)
#include "tst_ssh.moc"
