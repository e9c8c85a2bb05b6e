// SPDX-License-Identifier: GPL-3.0-or-later
#include "SipTestPeer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

#include <csignal>
#include <sys/prctl.h>

// Qt calls this in the forked child between fork and exec, so the death signal set here carries
// over into the sipp program itself.
void SipTestPeer::Process::setupChildProcess()
{
    // In the child, before sipp starts: killed when the thread that started it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

SipTestPeer::~SipTestPeer()
{
    // A peer still running is ended here; stop() returns at once when nothing runs.
    stop();
}

QString SipTestPeer::scenarioPath(const QString &name)
{
    // With TESTS_SOURCE_DIR unset the prefix is empty and the path starts at /support/sip/.
    return QString::fromLocal8Bit(qgetenv("TESTS_SOURCE_DIR")) + QStringLiteral("/support/sip/") + name;
}

bool SipTestPeer::start(const QString &scenario, const QStringList &arguments)
{
    // The counter gives each start in the program a directory of its own: the third start uses
    // sipp-3 under the current directory, so traces of earlier peers stay readable.
    static int serial = 0;
    workDir = QDir::currentPath() + QStringLiteral("/sipp-%1").arg(++serial);
    QDir(workDir).removeRecursively(); // left by an earlier run
    QDir().mkpath(workDir);
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const int portOption = arguments.indexOf(QStringLiteral("-p"));
    // localPort and localAddress mirror sipp's -p and -i so hangUp() can aim its INFO at this
    // peer: with "-p 5090" among the arguments localPort is 5090, without -p it is 5060.
    localPort = portOption >= 0 ? quint16(arguments.value(portOption + 1).toUInt()) : 5060;
    const int addressOption = arguments.indexOf(QStringLiteral("-i"));
    localAddress = addressOption >= 0 ? arguments.value(addressOption + 1) : QStringLiteral("127.0.0.1");
    QStringList args = arguments;
    // The message and action logs go into workDir, where messages() reads them back.
    args << QStringLiteral("-sf") << scenarioPath(scenario) << QStringLiteral("-nostdin")
         << QStringLiteral("-trace_msg") << QStringLiteral("-message_file")
         << workDir + QStringLiteral("/messages.log") << QStringLiteral("-trace_logs")
         << QStringLiteral("-log_file") << workDir + QStringLiteral("/actions.log");
    process.start(QStringLiteral("/usr/bin/sipp"), args);
    return process.waitForStarted(5000);
}

bool SipTestPeer::finished(int timeoutMs)
{
    // A process that already ended is not waited for; otherwise this blocks up to timeoutMs.
    const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
    out += process.readAll(); // also what a peer still running said, for the failure message
    // A crash, a time-out or any non-zero exit code gives false.
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void SipTestPeer::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, so sipp may end on its own; SIGKILL only when it has not ended after 3 s.
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
    out += process.readAll();
}

bool SipTestPeer::hangUp()
{
    // The dialog as the answer to the INVITE states it; the INFO comes from its answering side. SIPp
    // writes its trace as it goes: on a busy machine the answer may reach the file a little later.
    QByteArray trace;
    int answer = -1;
    QDeadlineTimer deadline(30000);
    // Both logs are read again every 50 ms until the first "SIP/2.0 200 " shows; answer is its
    // offset in the combined trace.
    while ((answer = (trace = messages()).indexOf("SIP/2.0 200 ")) < 0) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    QByteArray from, to, callId;
    // Headers are taken from the answer on, up to its first blank line, so a later message's From
    // or To cannot replace them.
    for (const QByteArray &line : trace.mid(answer).split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.isEmpty())
            break; // the end of the answer's headers
        if (text.startsWith("From:"))
            from = text.mid(5).trimmed();
        else if (text.startsWith("To:"))
            to = text.mid(3).trimmed();
        else if (text.startsWith("Call-ID:"))
            callId = text.mid(8).trimmed();
    }
    if (callId.isEmpty())
        return false;
    const QHostAddress peer(localAddress);
    QUdpSocket socket;
    // Binding the peer's own address with port 0 lets the system pick a free port, which the Via
    // header then names.
    if (!socket.bind(peer))
        return false;
    const QByteArray host = localAddress.toLatin1();
    const QByteArray port = QByteArray::number(localPort);
    // From and To are swapped because the INFO goes the other way in the dialog. The branch
    // carries the port: z9hG4bK-hangup-5090 for a caller on 5090.
    const QByteArray info = "INFO sip:sipp@" + host + ":" + port + " SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP " + host + ":" + QByteArray::number(socket.localPort()) +
                            ";branch=z9hG4bK-hangup-" + port + "\r\n"
                            "From: " + to + "\r\n"
                            "To: " + from + "\r\n"
                            "Call-ID: " + callId + "\r\n"
                            "CSeq: 100 INFO\r\n"
                            "Max-Forwards: 70\r\n"
                            "Content-Length: 0\r\n\r\n";
    // True only when the whole datagram was handed to the socket.
    return socket.writeDatagram(info, peer, localPort) == info.size();
}

bool SipTestPeer::endCall()
{
    // When hangUp() fails, finished() is not called and the caller stays running until stop().
    if (hangUp() && finished(60000))
        return true;
    // "%s" keeps the output from being read as a format string.
    qWarning("%s", out.constData());
    return false;
}

QByteArray SipTestPeer::messages() const
{
    QFile f(workDir + QStringLiteral("/messages.log"));
    // A missing file adds nothing; the message log comes before the action log.
    QByteArray all = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    QFile a(workDir + QStringLiteral("/actions.log"));
    if (a.open(QIODevice::ReadOnly))
        all += a.readAll();
    return all;
}
