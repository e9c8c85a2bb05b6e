// SPDX-License-Identifier: GPL-3.0-or-later
#include "SipTestPeer.h"

#include <QDir>
#include <QFile>

SipTestPeer::~SipTestPeer()
{
    stop();
}

QString SipTestPeer::scenarioPath(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("TESTS_SOURCE_DIR")) + QStringLiteral("/support/sip/") + name;
}

bool SipTestPeer::start(const QString &scenario, const QStringList &arguments)
{
    static int serial = 0;
    workDir = QDir::currentPath() + QStringLiteral("/sipp-%1").arg(++serial);
    QDir(workDir).removeRecursively(); // left by an earlier run
    QDir().mkpath(workDir);
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = arguments;
    args << QStringLiteral("-sf") << scenarioPath(scenario) << QStringLiteral("-nostdin")
         << QStringLiteral("-trace_msg") << QStringLiteral("-message_file")
         << workDir + QStringLiteral("/messages.log") << QStringLiteral("-trace_logs")
         << QStringLiteral("-log_file") << workDir + QStringLiteral("/actions.log");
    process.start(QStringLiteral("/usr/bin/sipp"), args);
    return process.waitForStarted(5000);
}

bool SipTestPeer::finished(int timeoutMs)
{
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
        return false;
    out += process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void SipTestPeer::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
    out += process.readAll();
}

QByteArray SipTestPeer::messages() const
{
    QFile f(workDir + QStringLiteral("/messages.log"));
    QByteArray all = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    QFile a(workDir + QStringLiteral("/actions.log"));
    if (a.open(QIODevice::ReadOnly))
        all += a.readAll();
    return all;
}
