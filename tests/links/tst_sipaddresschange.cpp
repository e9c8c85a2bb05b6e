// SPDX-License-Identifier: GPL-3.0-or-later
// The SIP agent registers again when the machine's addresses change: against SIPp as registrar (and
// caller), with addresses added to and removed from the loopback interface of the test environment's
// own network namespace. 198.51.100.0/24 is a documentation range that nothing else there uses; the
// server's address 198.51.100.50 is local too, and the address the machine sends to it from is chosen
// with the source of its local route, as a route to a real server would choose it.
#include "AddressCommands.h"
#include "Globals.h"
#include "SipAgent.h"
#include "SipCore.h"
#include "SipTestPeer.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

Q_DECLARE_METATYPE(AddressChangeReaction)

namespace {

const QString server = testAddress(50);

// The machine sends to the server from `source` (an address of its own).
QString sendToServerFrom(const QString &source)
{
    return QStringLiteral("route replace local %1 dev lo table local proto kernel scope host src %2")
        .arg(server, source);
}

bool udpTaken(const QString &address)
{
    QUdpSocket s;
    return !s.bind(QHostAddress(address), 5080);
}

// The registrations the registrar accepted (each logged by reg_uas.xml).
int accepted(const SipTestPeer &registrar)
{
    return registrar.messages().count("REGISTER auth_ok=true expires=3600");
}

// The REGISTER requests the registrar received, accepted or not.
int registerRequests(const SipTestPeer &registrar)
{
    return registrar.messages().count("REGISTER sip:");
}

// The host of the Contact of the last REGISTER request.
QByteArray lastContact(const SipTestPeer &registrar)
{
    const QByteArray trace = registrar.messages();
    const int request = trace.lastIndexOf("REGISTER sip:");
    const int contact = request < 0 ? -1 : trace.indexOf("\nContact: <sip:", request);
    if (contact < 0)
        return QByteArray();
    const int at = trace.indexOf('@', contact);
    return trace.mid(at + 1, trace.indexOf(':', at) - at - 1);
}

// The agent's warnings and messages, as they reach the debug log (from its own thread too).
QMutex logLock;
QStringList logged;
QtMessageHandler testHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("CPJSIPSUA: "))) {
        QMutexLocker lock(&logLock);
        logged << text;
    }
    testHandler(type, context, text);
}

bool wasLogged(const QString &part)
{
    QMutexLocker lock(&logLock);
    for (const QString &line : qAsConst(logged))
        if (line.contains(part))
            return true;
    return false;
}

} // namespace

class tst_sipaddresschange : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    SipAgent agent;

    static bool startRegistrar(SipTestPeer &registrar, const QString &address)
    {
        return registrar.start(QStringLiteral("reg_uas.xml"),
                               {QStringLiteral("-i"), address, QStringLiteral("-p"), QStringLiteral("5070")});
    }

    // Starts the agent on port 5080 for the server `host` and registers with the registrar there.
    void startRegistered(const QString &host)
    {
        config.LoginHost = host;
        QVERIFY2(agent.init(), agent.initError.constData());
        // What an earlier test's agent still had on its way is no news of this one.
        QCoreApplication::sendPostedEvents(&agent, QEvent::MetaCall);
        QSignalSpy ok(&agent, &SipAgent::registrationOK);
        QVERIFY2(agent.addAccount(("user@" + host + ":5070").toUtf8(), "secret"),
                 agent.accountError.constData());
        QVERIFY(ok.wait(20000));
    }

    // An SIPp caller at the server's address that echoes the agent's microphone and holds the call
    // until endCall(). A re-INVITE or a BYE from the agent would be an unexpected message and fail it.
    static bool startCall(SipTestPeer &caller, const QString &agentAddress)
    {
        return caller.start(QStringLiteral("call_uac_echo.xml"),
                            {agentAddress + QStringLiteral(":5080"), QStringLiteral("-i"), server,
                             QStringLiteral("-p"), QStringLiteral("5091"), QStringLiteral("-mp"),
                             QStringLiteral("16000"), QStringLiteral("-rtp_echo"), QStringLiteral("-m"),
                             QStringLiteral("1"), QStringLiteral("-timeout"), QStringLiteral("280")});
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_PULSE_SERVER");
        QVERIFY(home.isValid());
        QVERIFY(TestEnv::useSipAgentEnvironment(home.path()));
        testHandler = qInstallMessageHandler(keepMessage);
    }

    void init()
    {
        config.BindAddressAuto = true;
        config.BindAddress.clear();
        config.SIPPort = 5080;
        config.MediaPort = 0;
        config.SIPClientReregistration = 3600;
        QMutexLocker lock(&logLock);
        logged.clear();
    }

    void cleanup()
    {
        agent.destroy();
        // The server's route first: deleting its address leaves a route whose source was changed.
        QStringList commands{QStringLiteral("route flush table local root 198.51.100.0/24")};
        for (int host : {50, 7, 8, 9})
            commands << deleteAddress(testAddress(host));
        QVERIFY(ip(commands, true)); // those a test left
    }

    void cleanupTestCase() { qInstallMessageHandler(testHandler); }

    void reaction_data()
    {
        QTest::addColumn<QByteArray>("listen");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("wantedListen");
        QTest::addColumn<QByteArray>("wantedSource");
        QTest::addColumn<bool>("sourcePresent");
        QTest::addColumn<bool>("callsOn");
        QTest::addColumn<AddressChangeReaction>("reaction");
        const auto registerAgain = AddressChangeReaction::Register;
        const auto listen = AddressChangeReaction::Listen;
        const QByteArray a("10.0.0.5"), b("10.0.1.7"), all;
        QTest::newRow("nothing of the agent's changed") << a << a << a << a << true << false << registerAgain;
        QTest::newRow("fixed address gone")
            << a << a << a << a << false << false << AddressChangeReaction::Nothing;
        QTest::newRow("route moved") << a << a << b << b << false << false << listen;
        QTest::newRow("route moved, old address kept") << a << a << b << b << true << false << listen;
        QTest::newRow("route moved during a call") << a << a << b << b << true << true << registerAgain;
        QTest::newRow("route moved, the call's address gone") << a << a << b << b << false << true << listen;
        QTest::newRow("no route left") << a << a << all << all << false << false << listen;
        QTest::newRow("all addresses, same source") << all << a << all << a << true << false << registerAgain;
        QTest::newRow("all addresses, new source") << all << a << all << b << false << false << listen;
        QTest::newRow("all addresses, new source during a call")
            << all << a << all << b << true << true << registerAgain;
    }
    void reaction()
    {
        QFETCH(QByteArray, listen);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, wantedListen);
        QFETCH(QByteArray, wantedSource);
        QFETCH(bool, sourcePresent);
        QFETCH(bool, callsOn);
        QFETCH(AddressChangeReaction, reaction);
        QCOMPARE(
            int(SipCore::reactionTo({listen, source}, {wantedListen, wantedSource}, sourcePresent, callsOn)),
            int(reaction));
    }

    // Each address that comes or goes brings a new REGISTER within seconds, with the default hour-long
    // period; an address renewed as it was (as a DHCP renewal does) brings none.
    void registersAgainOnEachChange()
    {
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar, QStringLiteral("127.0.0.1")));
        startRegistered(QStringLiteral("127.0.0.1"));
        QCOMPARE(accepted(registrar), 1);
        QVERIFY(ip({addAddress(testAddress(9))}));
        QTRY_COMPARE_WITH_TIMEOUT(accepted(registrar), 2, 20000);
        QVERIFY(ip({renewAddress(testAddress(9))}));
        // No change, so nothing to wait for: a while longer than the watch's delay shows nothing came.
        QTest::qWait(4000);
        QCOMPARE(accepted(registrar), 2);
        QVERIFY(ip({deleteAddress(testAddress(9))}));
        QTRY_COMPARE_WITH_TIMEOUT(accepted(registrar), 3, 20000);
        QCOMPARE(lastContact(registrar), QByteArray("127.0.0.1"));
    }

    // The registration follows the address the machine reaches the server from, also when the agent
    // listens on all addresses (the stack would go on naming the address it first sent from).
    void followsTheRouteToTheServer_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("automatic bind address") << true;
        QTest::newRow("all addresses") << false;
    }
    void followsTheRouteToTheServer()
    {
        QFETCH(bool, automatic);
        config.BindAddressAuto = automatic;
        QVERIFY(ip({addAddress(server), addAddress(testAddress(7)), sendToServerFrom(testAddress(7))}));
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar, server));
        startRegistered(server);
        QCOMPARE(lastContact(registrar), testAddress(7).toLatin1());
        // A new lease: the new address comes, the route takes it, the old address goes.
        QVERIFY(ip(
            {addAddress(testAddress(8)), sendToServerFrom(testAddress(8)), deleteAddress(testAddress(7))}));
        QTRY_COMPARE_WITH_TIMEOUT(accepted(registrar), 2, 20000);
        QCOMPARE(lastContact(registrar), testAddress(8).toLatin1());
        QVERIFY(udpTaken(testAddress(8)));
    }

    // A call under way goes on through the registrations: the agent stays where the call was set up
    // while the machine keeps that address (registering again from there), and moves when it ends.
    void callGoesOn()
    {
        QVERIFY(ip({addAddress(server), addAddress(testAddress(7)), sendToServerFrom(testAddress(7))}));
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar, server));
        startRegistered(server);
        SipTestPeer caller;
        QVERIFY(startCall(caller, testAddress(7)));
        QTRY_COMPARE_WITH_TIMEOUT(agent.activeCallCount(), 1, 20000);
        QVERIFY(ip({addAddress(testAddress(9))}));
        QTRY_COMPARE_WITH_TIMEOUT(accepted(registrar), 2, 20000);
        QVERIFY(ip({addAddress(testAddress(8)), sendToServerFrom(testAddress(8))}));
        QTRY_COMPARE_WITH_TIMEOUT(accepted(registrar), 3, 20000);
        QCOMPARE(lastContact(registrar), testAddress(7).toLatin1());
        QCOMPARE(agent.activeCallCount(), 1);
        QVERIFY(caller.endCall()); // no re-INVITE, no BYE from the agent: the caller's scenario passed
        QTRY_COMPARE_WITH_TIMEOUT(accepted(registrar), 4, 20000);
        QCOMPARE(lastContact(registrar), testAddress(8).toLatin1());
        QVERIFY(!udpTaken(testAddress(7)));
    }

    // A configured bind address is kept: while the machine lacks it there is nothing to register from,
    // and when it comes back the agent registers again from it at once.
    void fixedAddressGoneAndBack()
    {
        config.BindAddressAuto = false;
        config.BindAddress = testAddress(9);
        QVERIFY(ip({addAddress(server), addAddress(testAddress(9))}));
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar, server));
        startRegistered(server);
        const int requests = registerRequests(registrar);
        QVERIFY(ip({deleteAddress(testAddress(9))}));
        QTRY_VERIFY_WITH_TIMEOUT(wasLogged(QStringLiteral("the agent's address 198.51.100.9 is gone")),
                                 20000);
        QCOMPARE(registerRequests(registrar), requests);
        QVERIFY(ip({addAddress(testAddress(9))}));
        QTRY_COMPARE_WITH_TIMEOUT(accepted(registrar), 2, 20000);
        QCOMPARE(lastContact(registrar), testAddress(9).toLatin1());
    }
};

QTEST_GUILESS_MAIN(tst_sipaddresschange)
#include "tst_sipaddresschange.moc"
