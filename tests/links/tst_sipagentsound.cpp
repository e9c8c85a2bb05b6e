// SPDX-License-Identifier: GPL-3.0-or-later
// The SIP agent's sound devices and levels, alone and in calls from SIPp, heard on PulseAudio's null
// sinks.
#include "Globals.h"
#include "SinkRecorder.h"
#include "SipAgentFixture.h"
#include "SipTestPeer.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

class tst_sipagentsound : public QObject, public SipAgentFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_PULSE_SERVER");
        setUp();
    }
    void init() { resetSettings(); }
    void cleanup() { agent.destroy(); }
    void cleanupTestCase() { checkHomeLeftClean(); }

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
};

QTEST_GUILESS_MAIN(tst_sipagentsound)
#include "tst_sipagentsound.moc"
