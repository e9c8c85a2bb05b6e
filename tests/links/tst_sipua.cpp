// SPDX-License-Identifier: GPL-3.0-or-later
// The SIP agent against SIPp (registrar and caller) and PulseAudio's null sinks.
#include "CPJSIPSUA.h"
#include "Globals.h"
#include "LogLines.h"
#include "SinkRecorder.h"
#include "SipTestPeer.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <sys/resource.h>

namespace {

int entriesIn(const char *dir)
{
    return QDir(QString::fromLatin1(dir))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
        .size();
}

bool udpFree(int port, const char *address = "127.0.0.1")
{
    QUdpSocket s;
    return s.bind(QHostAddress(QString::fromLatin1(address)), quint16(port));
}

bool tcpFree(int port)
{
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, quint16(port));
}

} // namespace

class tst_sipua : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    CPJSIPSUA agent;

    // Starts the agent on port 5080 of 127.0.0.1 for the server 127.0.0.1.
    void startAgent()
    {
        config.SIPPort = 5080;
        QVERIFY2(agent.init(), agent.initError.constData());
    }

    // An SIPp registrar on 127.0.0.1:5070 playing the scenario.
    static bool startRegistrar(SipTestPeer &registrar,
                               const QString &scenario = QStringLiteral("reg_uas.xml"))
    {
        return registrar.start(scenario, {QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                                          QStringLiteral("-p"), QStringLiteral("5070")});
    }

    // An SIPp caller that echoes the agent's microphone back and holds the call until endCall(). A
    // re-INVITE from the agent (a hold, say) would be an unexpected message and fail the caller.
    static bool startEchoCaller(SipTestPeer &caller, int localPort, int mediaPort)
    {
        return caller.start(QStringLiteral("call_uac_echo.xml"),
                            {QStringLiteral("127.0.0.1:5080"), QStringLiteral("-i"),
                             QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(localPort),
                             QStringLiteral("-mp"), QString::number(mediaPort), QStringLiteral("-rtp_echo"),
                             QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-timeout"),
                             QStringLiteral("280")});
    }

    // An SIPp caller from `from` whose call the agent must refuse; it finishes when it was.
    static bool refusedCall(SipTestPeer &caller, const QString &from, const QString &via, int localPort)
    {
        if (!caller.start(QStringLiteral("call_refused.xml"),
                          {QStringLiteral("127.0.0.1:5080"), QStringLiteral("-i"), from, QStringLiteral("-p"),
                           QString::number(localPort), QStringLiteral("-set"), QStringLiteral("via"), via,
                           QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-timeout"),
                           QStringLiteral("60")}))
            return false;
        if (caller.finished(60000))
            return true;
        qWarning("%s", caller.output().constData());
        return false;
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_PULSE_SERVER");
        QVERIFY(home.isValid());
        // Whatever the stack would write under the home directory lands here and is checked.
        QVERIFY(TestEnv::useSipAgentEnvironment(home.path()));
    }

    void init()
    {
        config.LoginHost = QStringLiteral("127.0.0.1");
        config.BindAddressAuto = true;
        config.BindAddress.clear();
        config.SIPPort = 0;
        config.MediaPort = 0;
        config.SIPClientReregistration = 3600;
        sipOutputLevel = 100;
        sipInputLevel = 100;
    }

    void cleanup() { agent.destroy(); }

    void cleanupTestCase()
    {
        agent.destroy();
        QStringList left;
        QDirIterator it(home.path(), QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // PulseAudio's client keeps its cookie there, as for any sound program.
            const QString path = it.next();
            if (!path.contains(QLatin1String("/.config")))
                left << path;
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }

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
        QTest::newRow("prefix letter case") << "SIP:a@b" << true << QByteArray("SIP:a") << QByteArray("b");
        QTest::newRow("opening bracket alone") << "<sip:1001@10.0.0.5" << true << QByteArray("1001")
                                               << QByteArray("10.0.0.5");
        QTest::newRow("closing bracket alone") << "1001@10.0.0.5>" << true << QByteArray("1001")
                                               << QByteArray("10.0.0.5");
        QTest::newRow("phone number") << "+79001234567@pbx.local" << true << QByteArray("+79001234567")
                                      << QByteArray("pbx.local");
        QTest::newRow("two @") << "a@b@c" << false << QByteArray() << QByteArray();
        QTest::newRow("two characters") << "a@" << false << QByteArray() << QByteArray();
        QTest::newRow("empty") << "   " << false << QByteArray() << QByteArray();
        QTest::newRow("no @") << "1001" << false << QByteArray() << QByteArray();
    }
    void parseURI()
    {
        QFETCH(QString, uri);
        QFETCH(bool, ok);
        QByteArray user, host;
        QCOMPARE(CPJSIPSUA::parseURI(uri, user, host), ok);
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
        QTest::newRow("5080 taken for TCP")
            << 5080 << true << -1 << QByteArray("Error creating SIP TCP listener:");
        QTest::newRow("70000 gives 5060") << 70000 << false << 5060 << QByteArray();
        QTest::newRow("-1 gives 5060") << -1 << false << 5060 << QByteArray();
    }
    void ports()
    {
        QFETCH(int, configured);
        QFETCH(bool, tcpTaken);
        QFETCH(int, expected);
        QFETCH(QByteArray, error);
        QTcpServer blocker;
        if (tcpTaken)
            QVERIFY(blocker.listen(QHostAddress::Any, quint16(configured)));
        config.SIPPort = configured;
        agent.initError.clear();
        const bool ok = agent.init();
        QCOMPARE(ok, expected >= 0);
        QCOMPARE(agent.isInitialized(), ok);
        if (!ok) {
            QVERIFY2(agent.initError.startsWith(error), agent.initError.constData());
            QVERIFY(udpFree(configured)); // the UDP listener was closed again
            return;
        }
        const int port = agent.sipPort();
        QVERIFY(port > 0);
        if (expected > 0)
            QCOMPARE(port, expected);
        // Both transports hold the one number.
        QVERIFY(!udpFree(port));
        QVERIFY(!tcpFree(port));
        QVERIFY(agent.destroy());
        QVERIFY(udpFree(port));
        QVERIFY(tcpFree(port));
    }

    void bindAddress()
    {
        QCOMPARE(CPJSIPSUA::localAddressFor(QStringLiteral("127.0.0.1")), QByteArray("127.0.0.1"));
        QCOMPARE(CPJSIPSUA::localAddressFor(QStringLiteral("no-such-host.invalid")), QByteArray());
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
        const int threads = entriesIn("/proc/self/task");
        const int descriptors = entriesIn("/proc/self/fd");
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
        QTest::newRow("403") << "reg_403.xml"
                             << "403 Forbidden";
        QTest::newRow("503") << "reg_503.xml" << QString();
    }
    void registrationOutcome()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, error);
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar, scenario));
        startAgent();
        QSignalSpy ok(&agent, &CPJSIPSUA::registrationOK);
        QSignalSpy failed(&agent, &CPJSIPSUA::registrationError);
        QVERIFY2(agent.addAccount("user@127.0.0.1:5070", "secret"), agent.accountError.constData());
        const QByteArray sent = error.isEmpty() ? "SIP/2.0 503" : "SIP/2.0 403";
        QTRY_VERIFY_WITH_TIMEOUT(registrar.messages().contains(sent), 10000);
        if (!error.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
            QCOMPARE(failed.at(0).at(0).toString(), error);
        } else {
            QTest::qWait(1000); // the refusal has been handled: nothing may follow
            QCOMPARE(failed.count(), 0);
        }
        QCOMPARE(ok.count(), 0);
        QVERIFY(agent.destroy()); // an account refused by the server does not block shutting down
    }

    void registrationAndPeriodChange()
    {
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar));
        config.SIPClientReregistration = 300;
        startAgent();
        QVERIFY(!agent.setReregistrationPeriod(120)); // no account yet
        QSignalSpy ok(&agent, &CPJSIPSUA::registrationOK);
        QSignalSpy failed(&agent, &CPJSIPSUA::registrationError);
        QVERIFY(!agent.addAccount("", "secret"));
        QVERIFY(!agent.addAccount("a@b@c", "secret"));
        QVERIFY2(agent.addAccount("<sip:user@127.0.0.1:5070>", "secret"), agent.accountError.constData());
        QVERIFY(ok.wait(10000));
        QVERIFY2(registrar.messages().contains("auth_ok=true expires=300"), registrar.messages().constData());
        QVERIFY(!agent.setReregistrationPeriod(0));
        QVERIFY(agent.setReregistrationPeriod(120));
        QTRY_VERIFY_WITH_TIMEOUT(registrar.messages().contains("auth_ok=true expires=120"), 10000);
        // Later on as well: the test network has no route to the Internet (as a closed dispatch
        // network), which the stack's own network watch took for no network, dropping the
        // registration five seconds after the start. Nothing signals that, so the test lets the
        // time pass.
        QTest::qWait(7000);
        QVERIFY(agent.setReregistrationPeriod(180));
        QTRY_VERIFY_WITH_TIMEOUT(registrar.messages().contains("auth_ok=true expires=180"), 10000);
        QCOMPARE(failed.count(), 0);
        // Shutting down unregisters.
        QVERIFY(agent.destroy());
        QTRY_VERIFY_WITH_TIMEOUT(registrar.messages().contains("expires=0"), 20000);
    }

    void devices()
    {
        QList<QByteArray> outputs{"stale"}, inputs;
        QVERIFY(!agent.outputDeviceNames(outputs)); // not started
        QVERIFY(outputs.isEmpty());
        startAgent();
        QVERIFY(agent.outputDeviceNames(outputs));
        QVERIFY(agent.inputDeviceNames(inputs));
        QVERIFY2(outputs.contains("Speaker_A") && outputs.contains("Speaker_B"),
                 outputs.join(", ").constData());
        QVERIFY(!inputs.contains("Speaker_A"));
        QCOMPARE(agent.defaultOutputDeviceName(), QByteArray("Speaker_A"));
        QVERIFY(inputs.contains(agent.defaultInputDeviceName()));
        QVERIFY(!agent.setOutputDevice("")); // the default is already in use
        QVERIFY(!agent.setOutputDevice("Speaker_C"));
        QVERIFY(!agent.setOutputDevice("speaker_b")); // names compare exactly
        QVERIFY(!agent.setInputDevice("Speaker_B"));  // no input channels
        QVERIFY(agent.setOutputDevice("Speaker_B"));
        QVERIFY(agent.setOutputDevice(""));
        QVERIFY(agent.setInputDevice(agent.defaultInputDeviceName()));
    }

    void levelsRefused_data()
    {
        QTest::addColumn<bool>("output");
        QTest::addColumn<int>("percent");
        QTest::newRow("output 101") << true << 101;
        QTest::newRow("input -1") << false << -1;
    }
    void levelsRefused()
    {
        QFETCH(bool, output);
        QFETCH(int, percent);
        QVERIFY(!(output ? agent.setOutputVolume(50) : agent.setInputVolume(50))); // not started
        startAgent();
        QVERIFY(!(output ? agent.setOutputVolume(percent) : agent.setInputVolume(percent)));
        QCOMPARE(sipOutputLevel.load(), 100);
        QCOMPARE(sipInputLevel.load(), 100);
    }

    // A call from the server is answered at once and plays on the selected sink; a device change
    // moves the running call, for the output and for the microphone. The sound reaches the sound
    // server without shared memory: the stack lets go of a capture stream without its sound loop's
    // lock, and over shared memory that hands the server's blocks back from the wrong thread, which
    // aborted the process now and then. The microphone moves back and forth many times over (each
    // move lets go of a capture stream) and the process maps no memory of the sound server's.
    void callFollowsSelectedDevices()
    {
        // A second microphone that hears nothing.
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                     QStringLiteral("source_name=quiet_mic")});
        QVERIFY2(pactl.waitForFinished(20000) && pactl.exitCode() == 0,
                 pactl.readAllStandardError().constData());
        const QByteArray module = pactl.readAllStandardOutput().trimmed();
        auto unload = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("pactl"),
                              {QStringLiteral("unload-module"), QString::fromLatin1(module)});
        });

        SinkRecorder a(QStringLiteral("spk_a.monitor")), b(QStringLiteral("spk_b.monitor"));
        QVERIFY(a.start() && b.start());
        startAgent();
        QList<QByteArray> inputs;
        QVERIFY(agent.inputDeviceNames(inputs));
        const QByteArray sine = agent.defaultInputDeviceName();
        QByteArray quiet;
        for (const QByteArray &name : inputs)
            if (name.contains("Null"))
                quiet = name;
        QVERIFY2(!quiet.isEmpty(), inputs.join(", ").constData());
        QVERIFY(agent.setOutputDevice("Speaker_B"));
        SipTestPeer caller;
        QVERIFY(startEchoCaller(caller, 5091, 16000));
        QTRY_COMPARE_WITH_TIMEOUT(agent.activeCallCount(), 1, 20000);
        QVERIFY(b.levelReaches(true, 300));
        QVERIFY(a.levelOver() < 30);
        QVERIFY(agent.setOutputDevice("Speaker_A"));
        QVERIFY(a.levelReaches(true, 300));
        QVERIFY(b.levelOver() < 30);
        QVERIFY(agent.setInputDevice(quiet));
        QVERIFY(a.levelReaches(false, 30));
        QVERIFY(agent.setInputDevice(sine));
        QVERIFY(a.levelReaches(true, 300));
        for (int i = 0; i < 300; ++i) {
            QVERIFY(agent.setInputDevice(i % 2 ? sine : quiet));
            QTest::qWait(10);
        }
        QVERIFY(a.levelReaches(true, 300)); // the last move was back to the sine
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QByteArrayList shared;
        for (const QByteArray &line : maps.readAll().split('\n'))
            if (line.contains("memfd:pulseaudio") || line.contains("pulse-shm"))
                shared << line;
        QVERIFY2(shared.isEmpty(), shared.join('\n').constData());
        QVERIFY(caller.endCall());
        QTRY_COMPARE_WITH_TIMEOUT(agent.activeCallCount(), 0, 20000);
        QCOMPARE(sipCallSlot.load(), -1);
    }

    // The configured media port is used for calls only when it is a usable port of its own.
    void mediaPort_data()
    {
        QTest::addColumn<int>("configured");
        QTest::addColumn<bool>("used");
        QTest::newRow("40000") << 40000 << true;
        QTest::newRow("65525") << 65525 << true;
        QTest::newRow("65526") << 65526 << false;
        QTest::newRow("equal to the SIP port") << 5080 << false;
    }
    void mediaPort()
    {
        QFETCH(int, configured);
        QFETCH(bool, used);
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar));
        config.MediaPort = configured;
        startAgent();
        QSignalSpy ok(&agent, &CPJSIPSUA::registrationOK);
        QVERIFY(agent.addAccount("user@127.0.0.1:5070", "secret"));
        QVERIFY(ok.wait(10000));
        SipTestPeer caller;
        QVERIFY(startEchoCaller(caller, 5091, 16000));
        QTRY_COMPARE_WITH_TIMEOUT(agent.activeCallCount(), 1, 20000);
        QVERIFY(caller.endCall());
        const QByteArray media = "m=audio " + QByteArray::number(configured) + " ";
        QCOMPARE(caller.messages().contains(media), used);
    }

    // 50 % halves the amplitude (10^(dB/10) with dB = 10 log10(0.5)); 0 % silences.
    void levelsScaleTheAudio()
    {
        SinkRecorder a(QStringLiteral("spk_a.monitor"));
        QVERIFY(a.start());
        startAgent();
        SipTestPeer caller;
        QVERIFY(startEchoCaller(caller, 5091, 16000));
        QVERIFY(a.levelReaches(true, 300));
        const double full = a.levelOver();
        // The sound path buffers up to about two seconds: wait for the change to come through.
        QVERIFY(agent.setOutputVolume(50));
        QVERIFY(a.levelReaches(false, full * 0.75));
        const double halfOut = a.levelOver();
        QVERIFY2(qAbs(halfOut / full - 0.5) < 0.1,
                 qPrintable(QStringLiteral("%1 -> %2").arg(full).arg(halfOut)));
        QVERIFY(agent.setInputVolume(50)); // the microphone comes back through the echo
        QVERIFY(a.levelReaches(false, halfOut * 0.75));
        const double halfBoth = a.levelOver();
        QVERIFY2(qAbs(halfBoth / halfOut - 0.5) < 0.1,
                 qPrintable(QStringLiteral("%1 -> %2").arg(halfOut).arg(halfBoth)));
        QVERIFY(agent.setOutputVolume(0));
        QVERIFY(a.levelReaches(false, 5));
        QVERIFY(caller.endCall());
    }

    // Only the server may call: another host is refused with 403, also when its Via claims to be
    // the server. The refusal names the caller in the main log and in the debug log.
    void callFromAnotherAddressRefused_data()
    {
        QTest::addColumn<QString>("via");
        QTest::newRow("honest") << "127.0.0.2";
        QTest::newRow("Via claims the server") << "127.0.0.1";
    }
    void callFromAnotherAddressRefused()
    {
        QFETCH(QString, via);
        startAgent();
        const QString warning = QStringLiteral("CPJSIPSUA: refused a call from 127.0.0.2 (not the server)");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning)); // the debug log's line
        const qint64 mainLogBefore = QFileInfo(QStringLiteral("logs/main.log")).size();
        SipTestPeer stranger;
        QVERIFY(refusedCall(stranger, QStringLiteral("127.0.0.2"), via, 5093));
        QVERIFY2(stranger.messages().contains("SIP/2.0 403"), stranger.messages().constData());
        QCOMPARE(agent.activeCallCount(), 0);
        const QStringList mainLog = logLines(QStringLiteral("logs/main.log"), mainLogBefore);
        QCOMPARE(mainLog.size(), 1);
        QVERIFY2(mainLog.first().endsWith(QStringLiteral("[WARNING] ") + warning), qPrintable(mainLog.first()));
    }

    // Four calls at once are the most: a fifth, from the server too, is answered busy, and the four
    // go on.
    void fifthCallRefused()
    {
        startAgent();
        SipTestPeer calls[4];
        for (int i = 0; i < 4; ++i)
            QVERIFY(startEchoCaller(calls[i], 5091 + i, 16000 + 100 * i));
        QTRY_COMPARE_WITH_TIMEOUT(agent.activeCallCount(), 4, 30000);
        SipTestPeer fifth;
        QVERIFY(refusedCall(fifth, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), 5095));
        QVERIFY2(fifth.messages().contains("SIP/2.0 486"), fifth.messages().constData());
        QCOMPARE(agent.activeCallCount(), 4);
        for (SipTestPeer &call : calls)
            QVERIFY(call.endCall());
        QTRY_COMPARE_WITH_TIMEOUT(agent.activeCallCount(), 0, 20000);
    }

    // Two calls at once: both answered, neither put on hold, each heard on the sink and each
    // hearing the microphone (the echo of each is the microphone coming back through it). The
    // levels reach both.
    void twoCallsAtOnce()
    {
        SinkRecorder a(QStringLiteral("spk_a.monitor"));
        QVERIFY(a.start());
        startAgent();
        SipTestPeer first, second;
        QVERIFY(startEchoCaller(first, 5091, 16000));
        QVERIFY(a.levelReaches(true, 300));
        QVERIFY(startEchoCaller(second, 5092, 16100));
        QTRY_COMPARE_WITH_TIMEOUT(agent.activeCallCount(), 2, 20000);
        QVERIFY(first.endCall());
        QTRY_COMPARE_WITH_TIMEOUT(agent.activeCallCount(), 1, 20000);
        QVERIFY(a.levelReaches(true, 300)); // the second call alone
        const double full = a.levelOver();
        QVERIFY(agent.setOutputVolume(50)); // the second call was not the "current" one of the stack
        QVERIFY(a.levelReaches(false, full * 0.75));
        QVERIFY(second.endCall());
    }

    void soundTestBesideACall()
    {
        SinkRecorder a(QStringLiteral("spk_a.monitor")), b(QStringLiteral("spk_b.monitor"));
        QVERIFY(a.start() && b.start());
        agent.startSoundTest("Speaker_B"); // not started: nothing
        startAgent();
        QVERIFY(b.levelOver() < 30);
        agent.startSoundTest("Speaker_B");
        QVERIFY(b.levelReaches(true, 300));
        SipTestPeer caller;
        QVERIFY(startEchoCaller(caller, 5091, 16000));
        QVERIFY(a.levelReaches(true, 300));
        QVERIFY(b.levelOver() > 300);
        QVERIFY(caller.endCall());
        agent.stopSoundTest();
        QVERIFY(b.levelReaches(false, 30));
        agent.startSoundTest("Speaker_C"); // no such device: logged, nothing plays
        agent.stopSoundTest();
    }

    // The idle, registered agent must not spin: its CPU use over five seconds stays small.
    void idleCost()
    {
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar));
        startAgent();
        QSignalSpy ok(&agent, &CPJSIPSUA::registrationOK);
        QVERIFY(agent.addAccount("user@127.0.0.1:5070", "secret"));
        QVERIFY(ok.wait(10000));
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        QTest::qWait(5000);
        getrusage(RUSAGE_SELF, &after);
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
        QVERIFY(cpu < 1.0);
    }
};

QTEST_GUILESS_MAIN(tst_sipua)
#include "tst_sipua.moc"
