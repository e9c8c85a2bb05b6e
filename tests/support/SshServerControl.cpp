// SPDX-License-Identifier: GPL-3.0-or-later
#include "SshServerControl.h"

#include "EslTestKit.h"
#include "SSHSFTPLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTcpSocket>

#include <algorithm>
#include <csignal>
#include <sched.h>
#include <sys/resource.h>

namespace SshTestServer {

namespace {

// The daemon's scheduling as the environment started it (scripts/servers.sh: the real-time
// round-robin policy, or a nice value); an ordinary process's until ServerAsStarted has seen it.
int serverPolicy = SCHED_OTHER;
// Used only with SCHED_RR or SCHED_FIFO; serverNice serves every other policy.
int serverPriority = 0;
int serverNice = 0;

// The command that starts a program under that scheduling, to which the program's own command is added.
QStringList asTheServerRuns(const QStringList &command)
{
    // A real-time daemon restarts under chrt at its priority (SCHED_RR at 50 gives "chrt --rr 50
    // sshd ..."); otherwise under nice with its nice value, which is 0 until ServerAsStarted has
    // read it.
    if (serverPolicy == SCHED_RR || serverPolicy == SCHED_FIFO)
        return QStringList{"chrt", serverPolicy == SCHED_RR ? "--rr" : "--fifo", QString::number(serverPriority)} +
               command;
    return QStringList{"nice", "-n", QString::number(serverNice)} + command;
}

bool allEnded(const QList<pid_t> &pids)
{
    // An empty list counts as ended, since std::all_of holds over no elements.
    return std::all_of(pids.cbegin(), pids.cend(), ended);
}

} // namespace

bool portOpen(const QString &address)
{
    QTcpSocket socket;
    socket.connectToHost(address, 22);
    return socket.waitForConnected(2000);
}

pid_t daemonPid()
{
    // A missing pid file reads as "<missing>", whose toInt() is 0.
    return readAll(runDir() + "/sshd.pid").trimmed().toInt();
}

bool ended(pid_t pid)
{
    const QByteArray stat = readAll("/proc/" + QString::number(pid) + "/stat");
    // The state letter follows the last ')' and a space; the last one is used because the command
    // name may hold a ')'. A vanished /proc entry reads as "<missing>" and counts as ended.
    return stat == "<missing>" || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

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
        // fields[0] is the state and fields[1] the parent pid, so children maps each parent to its
        // living children; zombies are left out.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) != "Z")
            children[fields.at(1).toInt()].append(pid);
    }
    // Breadth-first from the daemon: each pid taken adds its children to both lists, so
    // grandchildren are found too; the daemon itself is not in the result.
    QList<pid_t> result, queue{daemon};
    while (!queue.isEmpty()) {
        const QList<pid_t> next = children.value(queue.takeFirst());
        result += next;
        queue += next;
    }
    return result;
}

bool sessionHasOpen(const QString &path)
{
    for (pid_t pid : sessionPids()) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // System also lists descriptors that point at sockets, pipes or deleted files; a target
        // equal to path means the process has it open.
        for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == path)
                return true;
    }
    return false;
}

bool killSessions()
{
    const QList<pid_t> pids = sessionPids();
    for (pid_t pid : pids)
        kill(pid, SIGKILL);
    // False when there was no session; otherwise true once every killed process is gone within
    // serverChangeMs.
    return !pids.isEmpty() && waitUntil([&] { return allEnded(pids); }, serverChangeMs);
}

QList<pid_t> stallSessions()
{
    const QList<pid_t> pids = sessionPids();
    // SIGSTOP cannot be caught or ignored; the returned pids let a test kill them later.
    for (pid_t pid : pids)
        kill(pid, SIGSTOP);
    return pids;
}

bool stopServer()
{
    const pid_t daemon = daemonPid();
    // Sessions are listed while the daemon lives: once it has ended they no longer descend from
    // it.
    const QList<pid_t> pids = QList<pid_t>{daemon} + sessionPids();
    if (daemon <= 0 || kill(daemon, SIGTERM) != 0)
        return false;
    // A client whose session ends then finds the port closed, as after a machine's shutdown.
    if (!waitUntil([daemon] { return ended(daemon); }, serverChangeMs))
        return false;
    // mid(1) skips the daemon, already ended; the sessions that outlived it are killed.
    for (pid_t pid : pids.mid(1))
        kill(pid, SIGKILL);
    return waitUntil([&] { return allEnded(pids); }, serverChangeMs);
}

bool startServer()
{
    // The old pid file goes first so the wait below cannot be met by a stale one.
    QFile::remove(runDir() + "/sshd.pid");
    const QStringList command = asTheServerRuns(
        {"/usr/sbin/sshd", "-f", runDir() + "/sshd_config", "-E", runDir() + "/sshd-restarted.log"});
    // sshd without -D detaches, so rc 0 says it started, not that it listens; the wait covers
    // that.
    const int rc = QProcess::execute(command.first(), command.mid(1));
    return rc == 0 &&
           waitUntil([] { return QFile::exists(runDir() + "/sshd.pid") && portOpen(); }, serverChangeMs);
}

bool newHostKey()
{
    QFile::remove(hostKey());
    QFile::remove(hostKey() + ".pub");
    // Both key files are removed first, since ssh-keygen would otherwise ask before overwriting;
    // -N "" gives a key with no passphrase.
    return QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", hostKey()}) == 0;
}

QByteArray KnownHostsFiles::file(const char *name) const
{
    return QFile::encodeName(dir.filePath(QLatin1String(name)));
}

void KnownHostsFiles::trust(SSHSFTPLink &link, const char *name, const QByteArray &host) const
{
    link.knownHostsFile = file(name);
    // Any earlier contents of the file are replaced by the current key's line.
    writeAll(QFile::decodeName(link.knownHostsFile), knownHostsLine(host));
}

ServerAsStarted::ServerAsStarted() : key(readAll(hostKey())), pub(readAll(hostKey() + ".pub"))
{
    const pid_t daemon = daemonPid();
    serverNice = getpriority(PRIO_PROCESS, id_t(daemon));
    // SCHED_RESET_ON_FORK is masked off so the policy compares equal to SCHED_RR or SCHED_FIFO.
    serverPolicy = sched_getscheduler(daemon) & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    // A failed query leaves priority 0.
    serverPriority = sched_getparam(daemon, &param) == 0 ? param.sched_priority : 0;
}

bool ServerAsStarted::restore()
{
    // Without the key read at construction nothing is restored and the server is not stopped.
    if (key.isEmpty() || key == "<missing>" || !stopServer())
        return false;
    QFile keyFile(hostKey());
    QFile pubFile(hostKey() + ".pub");
    if (!keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || keyFile.write(key) != key.size() ||
        !pubFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || pubFile.write(pub) != pub.size())
        return false;
    keyFile.close();
    pubFile.close();
    // sshd ignores a private host key that others may read, so it is made owner-only before the
    // restart.
    QFile::setPermissions(hostKey(), QFile::ReadOwner | QFile::WriteOwner);
    return startServer();
}

FilteredServer::~FilteredServer()
{
    // The daemon runs in the foreground (-D), so ending the process ends the second server.
    process.terminate();
    process.waitForFinished(serverChangeMs);
}

bool FilteredServer::start(const QStringList &filterOptions)
{
    // The subsystem runs as the server's account: the filter goes where that account may run it.
    const QString filter = dir.filePath("sftp_filter");
    if (!dir.isValid() || !QFile::copy(QCoreApplication::applicationDirPath() + "/sftp_filter", filter))
        return false;
    // No write bits for group or others: the server's account may run the filter but not change
    // it.
    const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(dir.path(), everyone);
    QFile::setPermissions(filter, everyone);
    QByteArray config;
    // The main config is copied with three lines replaced: another listen address so both servers
    // run, a pid file of its own so daemonPid() still finds the main daemon, and the sftp
    // subsystem behind the filter with its options.
    for (const QByteArray &line : readAll(runDir() + "/sshd_config").split('\n')) {
        if (line.startsWith("ListenAddress "))
            config += "ListenAddress 127.0.0.2\n";
        else if (line.startsWith("PidFile "))
            config += "PidFile " + QFile::encodeName(dir.filePath("sshd.pid")) + '\n';
        else if (line.startsWith("Subsystem "))
            config +=
                "Subsystem sftp " + QFile::encodeName(filter) + ' ' + filterOptions.join(' ').toUtf8() + '\n';
        else
            config += line + '\n';
    }
    QFile file(dir.filePath("sshd_config"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return false;
    file.close();
    // sshd's -e log goes straight into the test's output.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList command = asTheServerRuns({"/usr/sbin/sshd", "-D", "-e", "-f", dir.filePath("sshd_config")});
    process.start(command.first(), command.mid(1));
    return process.waitForStarted(serverChangeMs) &&
           waitUntil([] { return portOpen(QStringLiteral("127.0.0.2")); }, serverChangeMs);
}

} // namespace SshTestServer
