// SPDX-License-Identifier: GPL-3.0-or-later
#include "SipAgentFixture.h"

#include "Globals.h"
#include "SipTestPeer.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QDirIterator>
#include <QtTest>

void SipAgentFixture::setUp()
{
    // A failed QVERIFY returns from setUp at once, so the environment is not switched.
    QVERIFY(home.isValid());
    // Whatever the stack would write under the home directory lands here and is checked.
    QVERIFY(TestEnv::useSipAgentEnvironment(home.path()));
}

void SipAgentFixture::resetSettings()
{
    // Puts back the globals each test starts from, overwriting whatever an earlier test set.
    config.LoginHost = QStringLiteral("127.0.0.1");
    config.BindAddressAuto = true;
    config.BindAddress.clear();
    config.SIPPort = 0;
    config.MediaPort = 0;
    config.SIPClientReregistration = 3600;
    sipOutputLevel = 100;
    sipInputLevel = 100;
}

void SipAgentFixture::checkHomeLeftClean()
{
    // The agent is destroyed first, so files it writes while stopping are counted too.
    agent.destroy();
    QStringList left;
    QDirIterator it(home.path(), QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // PulseAudio's client keeps its cookie there, as for any sound program.
        const QString path = it.next();
        // Every path outside a "/.config" part counts as left behind and fails the check, listed
        // in the message.
        if (!path.contains(QLatin1String("/.config")))
            left << path;
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

void SipAgentFixture::startAgent()
{
    config.SIPPort = 5080;
    // On failure the message is the agent's own initError.
    QVERIFY2(agent.init(), agent.initError.constData());
}

bool SipAgentFixture::startRegistrar(SipTestPeer &registrar, const QString &scenario)
{
    return registrar.start(scenario, {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                      QStringLiteral("5070")});
}

bool SipAgentFixture::startEchoCaller(SipTestPeer &caller, int localPort, int mediaPort)
{
    return caller.start(QStringLiteral("call_uac_echo.xml"),
                        {QStringLiteral("127.0.0.1:5080"), QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("-p"), QString::number(localPort), QStringLiteral("-mp"),
                         QString::number(mediaPort), QStringLiteral("-rtp_echo"), QStringLiteral("-m"),
                         QStringLiteral("1"), QStringLiteral("-timeout"), QStringLiteral("280")});
}

bool SipAgentFixture::refusedCall(SipTestPeer &caller, const QString &from, const QString &via, int localPort)
{
    // Sends one call from the address `from` with the scenario's "via" set to `via`. The peer
    // gives up after 60 s.
    if (!caller.start(QStringLiteral("call_refused.xml"),
                      {QStringLiteral("127.0.0.1:5080"), QStringLiteral("-i"), from, QStringLiteral("-p"),
                       QString::number(localPort), QStringLiteral("-set"), QStringLiteral("via"), via,
                       QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-timeout"),
                       QStringLiteral("60")}))
        return false;
    // Waits up to 60 s for the peer to end. On timeout its output is logged to show where the
    // scenario stopped.
    if (caller.finished(60000))
        return true;
    qWarning("%s", caller.output().constData());
    return false;
}
