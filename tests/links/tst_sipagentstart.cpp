// SPDX-License-Identifier: GPL-3.0-or-later
// The SIP agent's start and stop, its ports and address, and its registration against an SIPp
// registrar; the idle agent's cost.
#include "Globals.h"
#include "SipAgentFixture.h"
#include "SipTestPeer.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <sys/resource.h>

namespace {

// Counts the entries of a directory, leaving out . and .. but keeping system entries, so that
// /proc/self/task gives the thread count and /proc/self/fd gives the open descriptors.
int entriesIn(const char *dir)
{
    return QDir(QString::fromLatin1(dir))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
        .size();
}

// Probes a UDP port by trying to bind it: true means nobody holds that address and port. The
// socket is closed when the function returns, so the probe does not keep the port.
bool udpFree(int port, const char *address = "127.0.0.1")
{
    QUdpSocket s;
    return s.bind(QHostAddress(QString::fromLatin1(address)), quint16(port));
}

// The TCP counterpart of udpFree, listening on loopback; the listener closes on return.
bool tcpFree(int port)
{
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, quint16(port));
}

} // namespace

// Each slot drives the fixture's agent: init resets the settings before every test and cleanup
// destroys the agent after it, so every test starts the agent afresh even after a failure.
class tst_sipagentstart : public QObject, public SipAgentFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_PULSE_SERVER");
        setUp();
    }
    void init() { resetSettings(); }
    // The result is ignored because a test may already have destroyed the agent, and destroy on an
    // agent that is not started returns false.
    void cleanup() { agent.destroy(); }
    void cleanupTestCase() { checkHomeLeftClean(); }

    void parseURI_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("bare") << "1001@10.0.0.5" << true << QByteArray("1001") << QByteArray("10.0.0.5");
        QTest::newRow("brackets and prefix")
            << " <sip:1001@10.0.0.5> " << true << QByteArray("1001") << QByteArray("10.0.0.5");
        QTest::newRow("port kept") << "user@127.0.0.1:5070" << true << QByteArray("user")
                                   << QByteArray("127.0.0.1:5070");
        // The prefix is only taken off in lower case, so "SIP:" stays in the user part.
        QTest::newRow("prefix letter case") << "SIP:a@b" << true << QByteArray("SIP:a") << QByteArray("b");
        QTest::newRow("opening bracket alone") << "<sip:1001@10.0.0.5" << true << QByteArray("1001")
                                               << QByteArray("10.0.0.5");
        QTest::newRow("closing bracket alone") << "1001@10.0.0.5>" << true << QByteArray("1001")
                                               << QByteArray("10.0.0.5");
        QTest::newRow("phone number") << "+79001234567@pbx.local" << true << QByteArray("+79001234567")
                                      << QByteArray("pbx.local");
        // More than one @ is refused rather than split at either one.
        QTest::newRow("two @") << "a@b@c" << false << QByteArray() << QByteArray();
        // A URI with nothing after the @ is refused.
        QTest::newRow("two characters") << "a@" << false << QByteArray() << QByteArray();
        // Blanks alone are refused, the same as an empty string.
        QTest::newRow("empty") << "   " << false << QByteArray() << QByteArray();
        QTest::newRow("no @") << "1001" << false << QByteArray() << QByteArray();
    }

    void parseURI()
    {
        QFETCH(QString, uri);
        QFETCH(bool, ok);
        QByteArray user, host;
        // The user and host are compared only on success, because these rows do not define what
        // parseURI leaves in them on failure.
        QCOMPARE(SipAgent::parseURI(uri, user, host), ok);
        if (ok) {
            QTEST(user, "user");
            QTEST(host, "host");
        }
    }

    void ports_data()
    {
        QTest::addColumn<int>("configured");
        QTest::addColumn<bool>("tcpTaken");
        QTest::addColumn<int>("expected"); // 0: any port the system chose
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("0: chosen by the system") << 0 << false << 0 << QByteArray();
        QTest::newRow("5080") << 5080 << false << 5080 << QByteArray();
        // With the TCP half taken, init must fail (expected -1) and its error must start with this
        // text.
        QTest::newRow("5080 taken for TCP")
            << 5080 << true << -1 << QByteArray("Error creating SIP TCP listener:");
        // 70000 is beyond 65535, and like -1 it falls back to 5060.
        QTest::newRow("70000 gives 5060") << 70000 << false << 5060 << QByteArray();
        QTest::newRow("-1 gives 5060") << -1 << false << 5060 << QByteArray();
    }

    void ports()
    {
        QFETCH(int, configured);
        QFETCH(bool, tcpTaken);
        QFETCH(int, expected);
        QFETCH(QByteArray, error);
        // The blocker lives to the end of the slot, so the port stays taken through init. It
        // listens on any address, so it clashes with the agent's TCP listener whatever address
        // that uses.
        QTcpServer blocker;
        if (tcpTaken)
            QVERIFY(blocker.listen(QHostAddress::Any, quint16(configured)));
        config.SIPPort = configured;
        // The error is cleared first, so startsWith sees only the message of this init.
        agent.initError.clear();
        const bool ok = agent.init();
        QCOMPARE(ok, expected >= 0);
        QCOMPARE(agent.isInitialized(), ok);
        if (!ok) {
            QVERIFY2(agent.initError.startsWith(error), agent.initError.constData());
            // This checks that a failed TCP listener does not leave the already opened UDP
            // listener bound.
            QVERIFY(udpFree(configured)); // the UDP listener was closed again
            return;
        }
        const int port = agent.sipPort();
        QVERIFY(port > 0);
        // A row expecting 0 accepts whatever port the system chose.
        if (expected > 0)
            QCOMPARE(port, expected);
        // Both transports hold the one number.
        QVERIFY(!udpFree(port));
        QVERIFY(!tcpFree(port));
        // After destroy, both transports must give the port back.
        QVERIFY(agent.destroy());
        QVERIFY(udpFree(port));
        QVERIFY(tcpFree(port));
    }

    void bindAddress()
    {
        QCOMPARE(SipAgent::localAddressFor(QStringLiteral("127.0.0.1")), QByteArray("127.0.0.1"));
        // A name that does not resolve gives an empty address instead of failing.
        QCOMPARE(SipAgent::localAddressFor(QStringLiteral("no-such-host.invalid")), QByteArray());
        // A configured address: the agent listens on it alone.
        config.BindAddressAuto = false;
        config.BindAddress = QStringLiteral("127.0.0.1");
        startAgent();
        QVERIFY(!udpFree(5080, "127.0.0.1"));
        QVERIFY(udpFree(5080, "127.0.0.2"));
    }

    void startStopCycles()
    {
        startAgent();
        QVERIFY(agent.init()); // already started: true, nothing new
        QVERIFY(agent.destroy());
        QVERIFY(!agent.destroy()); // not started
        // The baseline is taken after one start and stop has already run, so only growth from one
        // cycle to the next fails the test.
        const int threads = entriesIn("/proc/self/task");
        const int descriptors = entriesIn("/proc/self/fd");
        // Ten cycles make a leak of one thread or descriptor per cycle show up as ten extra
        // entries.
        for (int i = 0; i < 10; ++i) {
            QVERIFY2(agent.init(), agent.initError.constData());
            QVERIFY(agent.destroy());
        }
        // No growth (a helper thread of an earlier cycle may still be on its way out).
        QTRY_VERIFY2_WITH_TIMEOUT(entriesIn("/proc/self/task") <= threads,
                                  qPrintable(QStringLiteral("%1 threads before").arg(threads)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(entriesIn("/proc/self/fd") <= descriptors,
                                  qPrintable(QStringLiteral("%1 descriptors before").arg(descriptors)), 20000);
    }

    void registrationOutcome_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("error"); // empty: no registrationError at all
        // A 403 must reach registrationError with this text.
        QTest::newRow("403") << "reg_403.xml"
                             << "403 Forbidden";
        // A 503 must produce no registrationError at all.
        QTest::newRow("503") << "reg_503.xml" << QString();
    }

    void registrationOutcome()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, error);
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar, scenario));
        startAgent();
        QSignalSpy ok(&agent, &SipAgent::registrationOK);
        QSignalSpy failed(&agent, &SipAgent::registrationError);
        QVERIFY2(agent.addAccount("user@127.0.0.1:5070", "secret"), agent.accountError.constData());
        // The slot waits until the registrar has sent the refusal, so the signal checks below come
        // after the agent could have received it.
        const QByteArray sent = error.isEmpty() ? "SIP/2.0 503" : "SIP/2.0 403";
        QTRY_VERIFY_WITH_TIMEOUT(registrar.messages().contains(sent), 10000);
        if (!error.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
            QCOMPARE(failed.at(0).at(0).toString(), error);
        } else {
            QTest::qWait(1000); // the refusal has been handled: nothing may follow
            QCOMPARE(failed.count(), 0);
        }
        // Neither scenario may ever report a registration.
        QCOMPARE(ok.count(), 0);
        QVERIFY(agent.destroy()); // an account refused by the server does not block shutting down
    }

    void registrationAndPeriodChange()
    {
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar));
        // The configured period shows at the registrar as expires=300 once the account registers.
        config.SIPClientReregistration = 300;
        startAgent();
        QVERIFY(!agent.setReregistrationPeriod(120)); // no account yet
        QSignalSpy ok(&agent, &SipAgent::registrationOK);
        QSignalSpy failed(&agent, &SipAgent::registrationError);
        // Empty and double-@ URIs are refused before any account is made, as parseURI refuses
        // them.
        QVERIFY(!agent.addAccount("", "secret"));
        QVERIFY(!agent.addAccount("a@b@c", "secret"));
        // The brackets and the sip: prefix are accepted here, as parseURI accepts them.
        QVERIFY2(agent.addAccount("<sip:user@127.0.0.1:5070>", "secret"), agent.accountError.constData());
        QVERIFY(ok.wait(10000));
        QVERIFY2(registrar.messages().contains("auth_ok=true expires=300"), registrar.messages().constData());
        // A period of 0 is refused, and the registration keeps its 300.
        QVERIFY(!agent.setReregistrationPeriod(0));
        QVERIFY(agent.setReregistrationPeriod(120));
        QTRY_VERIFY_WITH_TIMEOUT(registrar.messages().contains("auth_ok=true expires=120"), 10000);
        // Later on as well: the test network has no route to the Internet (as a closed dispatch
        // network), which the stack's own network watch took for no network, dropping the
        // registration five seconds after the start. Nothing signals that, so the test lets the
        // time pass.
        QTest::qWait(7000);
        // Changing the period after seven seconds shows that the registration is still alive.
        QVERIFY(agent.setReregistrationPeriod(180));
        QTRY_VERIFY_WITH_TIMEOUT(registrar.messages().contains("auth_ok=true expires=180"), 10000);
        QCOMPARE(failed.count(), 0);
        // Shutting down unregisters.
        QVERIFY(agent.destroy());
        // Unregistering shows at the registrar as a REGISTER with expires=0.
        QTRY_VERIFY_WITH_TIMEOUT(registrar.messages().contains("expires=0"), 20000);
    }

    // The idle, registered agent must not spin: its CPU use over five seconds stays small.
    void idleCost()
    {
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar));
        startAgent();
        QSignalSpy ok(&agent, &SipAgent::registrationOK);
        QVERIFY(agent.addAccount("user@127.0.0.1:5070", "secret"));
        QVERIFY(ok.wait(10000));
        // Zero-initialised, so no field is read uninitialised if getrusage fails.
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        QTest::qWait(5000);
        getrusage(RUSAGE_SELF, &after);
        // User plus system CPU time in seconds. The microsecond differences may be negative and
        // still sum correctly: from 1.900000 s to 2.100000 s gives (2-1) + (100000-900000)/1e6 =
        // 0.2.
        const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                           (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                           (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                           (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
        QFile status(QStringLiteral("/proc/self/status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        QByteArray rss;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).simplified();
        qInfo("idle registered agent: %.3f s CPU in 5 s, resident memory %s", cpu, rss.constData());
        // Under 1 s of CPU in 5 s of waiting is under a fifth of one core.
        QVERIFY(cpu < 1.0);
    }
};

// Builds main around a QCoreApplication, with no GUI, and runs every private slot.
QTEST_GUILESS_MAIN(tst_sipagentstart)
#include "tst_sipagentstart.moc"
