// SPDX-License-Identifier: GPL-3.0-or-later
// Stopping, re-keying and restarting the test environment's OpenSSH server (SshTestServer), for the
// SSH tests (links/tst_ssh, links/tst_sshworker): its daemon and the processes of its open sessions,
// a second server with another SFTP subsystem, and the server put back as the environment started
// it. Programs that include this header take turns with every other user of the server and keep away
// from the programs that keep the processor busy (tests/CMakeLists.txt).
#pragma once

#include "SshTestServer.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

class SSHSFTPLink;

namespace SshTestServer {

// How long to wait for a server-side change that announces itself by no signal.
constexpr int serverChangeMs = 30000;

// Whether the server's port answers on this address.
bool portOpen(const QString &address = QStringLiteral("127.0.0.1"));
pid_t daemonPid();
// Whether the process has ended (a zombie has: it holds no port and reads no key any more).
bool ended(pid_t pid);
// The server-side processes of every open session: all descendants of the listening daemon.
QList<pid_t> sessionPids();
// Whether a server session has the file open: a transfer of it is under way.
bool sessionHasOpen(const QString &path);
bool killSessions();
// Stops the sessions' processes where they are; they stay stopped until killed.
QList<pid_t> stallSessions();
// The daemon and its sessions, which outlive it (one still starting would read the host key), are
// gone when this returns true.
bool stopServer();
// Starts the daemon again, at the scheduling priority the environment gave it (ServerAsStarted).
bool startServer();
bool newHostKey();
// Known-hosts files of a test's own, each by a name.
class KnownHostsFiles
{
public:
    bool isValid() const { return dir.isValid(); }
    QByteArray file(const char *name) const;
    // Points the link at the file of this name, which holds the server's current key for the host.
    void trust(SSHSFTPLink &link, const char *name, const QByteArray &host = "127.0.0.1") const;

private:
    QTemporaryDir dir;
};

// The server as the environment started it: its key, and its priority ahead of the tests in the
// processor's queue (as servers on machines of their own would be), which a restart keeps.
class ServerAsStarted
{
public:
    ServerAsStarted();
    // Running, with its own key, when this returns true.
    bool restore();

private:
    QByteArray key;
    QByteArray pub;
};

// A second server on 127.0.0.2:22 with the test server's key, account and settings, whose SFTP
// subsystem is OpenSSH's behind sftp_filter (tests/support) with the given options: an older or
// slower server. It ends with the object.
class FilteredServer
{
public:
    ~FilteredServer();
    bool start(const QStringList &filterOptions);

private:
    QTemporaryDir dir;
    QProcess process;
};

} // namespace SshTestServer
