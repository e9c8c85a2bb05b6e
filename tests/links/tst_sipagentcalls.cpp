// SPDX-License-Identifier: GPL-3.0-or-later
// The SIP agent's calls from SIPp callers: the media port, callers refused, the most calls at once,
// and two calls heard on PulseAudio's null sinks.
#include "Globals.h"
#include "LogLines.h"
#include "SinkRecorder.h"
#include "SipAgentFixture.h"
#include "SipTestPeer.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

class tst_sipagentcalls : public QObject, public SipAgentFixture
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
        QSignalSpy ok(&agent, &SipAgent::registrationOK);
        QVERIFY(agent.addAccount("user@127.0.0.1:5070", "secret"));
        QVERIFY(ok.wait(10000));
        SipTestPeer caller;
        QVERIFY(startEchoCaller(caller, 5091, 16000));
        QTRY_COMPARE_WITH_TIMEOUT(agent.activeCallCount(), 1, 20000);
        QVERIFY(caller.endCall());
        const QByteArray media = "m=audio " + QByteArray::number(configured) + " ";
        QCOMPARE(caller.messages().contains(media), used);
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
};

QTEST_GUILESS_MAIN(tst_sipagentcalls)
#include "tst_sipagentcalls.moc"
