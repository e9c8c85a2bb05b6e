// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// One SIPp process running a scenario of tests/support/sip/ (as registrar or caller). The process
// is killed when the object goes, or when the test program ends in any way, so a failing test leaves
// nothing running.
class SipTestPeer
{
public:
    SipTestPeer() = default;
    ~SipTestPeer();

    // Starts sipp with the scenario file (name under tests/support/sip/) and further arguments.
    bool start(const QString &scenario, const QStringList &arguments);
    // Waits at most timeoutMs for sipp to end by itself; true when it ended with exit code 0.
    bool finished(int timeoutMs);
    void stop();
    // Ends the call of a caller that holds it until told (call_uac_echo.xml): an INFO in the call's
    // dialog, sent to the caller's address and port, lets its scenario go on to the BYE. False when no
    // answer to the call shows in the trace within 30 s.
    bool hangUp();
    // Hangs up and waits at most a minute for the caller to finish its scenario; true when it passed.
    // A failure puts the caller's output into the test's log.
    bool endCall();
    QByteArray output() const { return out; }
    // The message trace (-trace_msg) written so far.
    QByteArray messages() const;

    static QString scenarioPath(const QString &name);

private:
    // sipp ends with the test program, also when that one aborts (a test that timed out): a sipp left
    // behind would hold its port and take the messages of the tests that follow.
    class Process : public QProcess
    {
    protected:
        void setupChildProcess() override;
    };

    Process process;
    QByteArray out;
    QString workDir;
    QString localAddress; // -i
    quint16 localPort = 5060;
};
