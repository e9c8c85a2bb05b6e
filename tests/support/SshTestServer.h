// SPDX-License-Identifier: GPL-3.0-or-later
// The test environment's OpenSSH server (scripts/test-env.sh): its account's home, its host key and
// the password, files on its disk, and known-hosts lines for its key. Programs that use the server
// take the CTest resource lock "test-sshd" (the SSH tests stop and re-key it).
#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QtTest>

namespace SshTestServer {

inline QString runDir()
{
    return TestEnv::value("TEST_RUN_DIR");
}
inline QString home()
{
    return TestEnv::value("TEST_SSH_HOME");
}
inline QString hostKey()
{
    return runDir() + "/ssh_host_ed25519_key";
}
inline QByteArray password()
{
    return qgetenv("TEST_ESL_PASSWORD");
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeAll(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), qint64(content.size()));
}

// What `ssh-keygen -l -E md5` says about the server's current key, in the link's form.
inline QByteArray keygenMd5()
{
    QProcess p;
    p.start("ssh-keygen", {"-l", "-E", "md5", "-f", hostKey() + ".pub"});
    p.waitForFinished();
    const QList<QByteArray> words = p.readAllStandardOutput().split(' ');
    return words.size() > 1 ? words.at(1).mid(4) : QByteArray(); // drop "MD5:"
}

// A known-hosts line for the server's current key, as the dispatcher would have accepted it.
inline QByteArray knownHostsLine(const QByteArray &host = "127.0.0.1")
{
    const QList<QByteArray> words = readAll(hostKey() + ".pub").trimmed().split(' ');
    return host + ' ' + words.value(0) + ' ' + words.value(1) + '\n';
}

// A directory under the server user's home that the server user may write to.
inline void makeServerDir(const QString &name)
{
    QVERIFY(QDir(home()).mkpath(name));
    QVERIFY(QFile::setPermissions(home() + '/' + name, QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadOther |
                                                           QFile::WriteOther | QFile::ExeOther));
}

} // namespace SshTestServer
