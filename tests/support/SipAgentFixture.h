// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SipAgent.h"

#include <QString>
#include <QTemporaryDir>

class SipTestPeer;

// The SIP agent against SIPp (registrar and callers) and the test environment's PulseAudio, shared by
// the programs that test it: one agent whose stack writes under a home directory of the fixture's own.
// A program calls setUp() from its initTestCase (after checking that the sound server is there),
// resetSettings() from init, agent.destroy() from cleanup and checkHomeLeftClean() from
// cleanupTestCase.
class SipAgentFixture
{
public:
    void setUp();
    // The agent's settings as at a fresh start: the server 127.0.0.1, the address chosen, no ports.
    void resetSettings();
    // The agent stopped; nothing but the sound server client's cookie left in the home directory.
    void checkHomeLeftClean();

    // Starts the agent on port 5080 of 127.0.0.1 for the server 127.0.0.1.
    void startAgent();

    // An SIPp registrar on 127.0.0.1:5070 playing the scenario.
    static bool startRegistrar(SipTestPeer &registrar, const QString &scenario = QStringLiteral("reg_uas.xml"));
    // An SIPp caller that echoes the agent's microphone back and holds the call until endCall(). A
    // re-INVITE from the agent (a hold, say) would be an unexpected message and fail the caller.
    static bool startEchoCaller(SipTestPeer &caller, int localPort, int mediaPort);
    // An SIPp caller from `from` whose call the agent must refuse; it finishes when it was.
    static bool refusedCall(SipTestPeer &caller, const QString &from, const QString &via, int localPort);

    QTemporaryDir home;
    SipAgent agent;
};
