// SPDX-License-Identifier: GPL-3.0-or-later
// The real console ended by the system: SIGTERM (a shutdown or a logout), SIGINT (Ctrl+C) and SIGHUP
// (the terminal closed) end it as closing its window does. Signed in (the real database, the
// event-socket stand-in, an SIPp registrar for the dispatcher's account): the registration is
// withdrawn, the window's geometry saved, the exit line written, exit code 0. On the sign-in dialog,
// with its start-up thread waiting on a database that does not answer: the sign-in is cancelled and
// the dialog's exit line written; a second SIGTERM or SIGINT during that end ends the process at once,
// a second SIGHUP (a closed terminal sends two) changes nothing.
#include "ConsoleProgram.h"
#include "DatabaseLock.h"
#include "FreeSwitchStandIn.h"
#include "SipTestPeer.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

const QString exitAfterSignIn =
    QStringLiteral("[INFO   ] Выход из программы, было подключение к Freeswitch серверу");
const QString exitWithoutSignIn =
    QStringLiteral("[INFO   ] Выход из программы, подключения к Freeswitch серверу не было");

// The debug-log line of the console taking the signal.
QString takenLine(const char *name)
{
    return QStringLiteral("[INFO   ] VelmarDispatcher::endOnSignal(): %1: the console ends as when its "
                          "window is closed")
        .arg(QLatin1String(name));
}

// How many registrations of the dispatcher's account the registrar accepted with this period ("0":
// withdrawals).
int registrations(const SipTestPeer &registrar, const QByteArray &expires)
{
    return registrar.messages().count("auth_ok=true expires=" + expires + " ");
}

} // namespace

class tst_consolesignals : public QObject
{
    Q_OBJECT

    std::unique_ptr<DatabaseLock> lock;
    const QString user = TestEnv::value("TEST_SIP_USER");
    const QString password = TestEnv::value("TEST_SIP_PASSWORD");

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        lock.reset(new DatabaseLock);
        QVERIFY(lock->isLocked());
    }

    void endsAsAClose_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
    }
    void endsAsAClose()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, name);
        FreeSwitchStandIn server;
        server.setPassword(TestEnv::value("TEST_ESL_PASSWORD"));
        QVERIFY(server.listen(8021));
        SipTestPeer registrar;
        QVERIFY(registrar.start(QStringLiteral("reg_uas.xml"),
                                {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                 QStringLiteral("5060"), QStringLiteral("-set"), QStringLiteral("user"), user,
                                 QStringLiteral("-set"), QStringLiteral("password"), password}));

        ConsoleProgram console(user, password, false);
        QVERIFY(console.isReady());
        QVERIFY(console.start());
        QTRY_VERIFY2_WITH_TIMEOUT(console.mainWindowShown(), qPrintable(console.mainLogTexts().join('\n')),
                                  60000);
        QTRY_VERIFY2_WITH_TIMEOUT(registrations(registrar, "0") == 0 &&
                                      registrar.messages().contains("auth_ok=true expires="),
                                  registrar.messages().constData(), 30000);

        // Sign-in saved the configuration as it was: no window geometry ever saved (so the window is
        // shown maximised). Only the period's own save can write the window's.
        XMLConfig signedIn(console.configPath());
        QVERIFY(signedIn.Load());
        QCOMPARE(signedIn.WindowState, -1);

        QVERIFY(console.signal(signalNumber));
        QTRY_VERIFY_WITH_TIMEOUT(!console.isRunning(), 60000);
        QVERIFY2(console.endedCleanly(), console.crashReport().constData());
        const QStringList lines = console.mainLogTexts();
        QCOMPARE(lines.value(lines.size() - 1), exitAfterSignIn);
        QVERIFY(console.debugLogTexts().contains(takenLine(qPrintable(name))));
        // Withdrawn with the agent's end, and the window's geometry saved as a close saves it: maximised
        // on the offscreen platform's screen (800 x 600), its frame at the corner.
        QTRY_COMPARE_WITH_TIMEOUT(registrations(registrar, "0"), 1, 30000);
        XMLConfig saved(console.configPath());
        QVERIFY(saved.Load());
        QCOMPARE(saved.WindowState & ~int(Qt::WindowActive), int(Qt::WindowMaximized));
        const QRect window(saved.MainWindowXPos, saved.MainWindowYPos, saved.WWindow, saved.HWindow);
        QCOMPARE(window.topLeft(), QPoint(0, 0));
        QVERIFY2(!window.isEmpty() && QRect(0, 0, 800, 600).contains(window),
                 qPrintable(QStringLiteral("%1 x %2").arg(window.width()).arg(window.height())));
    }

    // The sign-in dialog, its automatic sign-in waiting on a database server (127.0.0.2:3306) that
    // takes the connection and never greets: the signal cancels the attempt, whose thread the dialog
    // waits for until the database client gives up (10 s), then the dialog's exit line and 0. That wait
    // is the end a second signal comes into.
    void duringSignIn_data()
    {
        QTest::addColumn<int>("second"); // 0: none
        QTest::addColumn<bool>("endsAtOnce");
        QTest::newRow("SIGTERM alone") << 0 << false;
        QTest::newRow("SIGTERM, then SIGTERM") << int(SIGTERM) << true;
        QTest::newRow("SIGTERM, then SIGINT") << int(SIGINT) << true;
        QTest::newRow("SIGTERM, then SIGHUP") << int(SIGHUP) << false;
    }
    void duringSignIn()
    {
        QFETCH(int, second);
        QFETCH(bool, endsAtOnce);
        QTcpServer silentDatabase;
        QVERIFY(silentDatabase.listen(QHostAddress(QStringLiteral("127.0.0.2")), 3306));
        std::vector<std::unique_ptr<QTcpSocket>> held;
        connect(&silentDatabase, &QTcpServer::newConnection, this, [&] {
            while (silentDatabase.hasPendingConnections())
                held.emplace_back(silentDatabase.nextPendingConnection());
        });

        ConsoleProgram console(user, password, false, QStringLiteral("127.0.0.2"));
        QVERIFY(console.isReady());
        QVERIFY(console.start());
        QTRY_VERIFY_WITH_TIMEOUT(!held.empty(), 60000);

        QVERIFY(console.signal(SIGTERM));
        // Taken (a second SIGTERM sent before it would merge with the first): the dialog now waits.
        QTRY_VERIFY_WITH_TIMEOUT(console.debugLogTexts().contains(takenLine("SIGTERM")), 30000);
        if (second != 0)
            QVERIFY(console.signal(second));
        QTRY_VERIFY_WITH_TIMEOUT(!console.isRunning(), 60000);
        const QStringList lines = console.mainLogTexts();
        if (endsAtOnce) {
            // Ended by the signal, in the middle of the end: no exit line.
            QCOMPARE(console.process().exitStatus(), QProcess::CrashExit);
            QVERIFY2(!lines.contains(exitWithoutSignIn), qPrintable(lines.join('\n')));
            const QByteArray said = console.standardError();
            QVERIFY2(!said.contains("Sanitizer") && !said.contains("Assertion"),
                     console.crashReport().constData());
            return;
        }
        QVERIFY2(console.endedCleanly(), console.crashReport().constData());
        QCOMPARE(lines.value(lines.size() - 1), exitWithoutSignIn);
        QVERIFY(!lines.contains(exitAfterSignIn));
        QCOMPARE(console.debugLogTexts().filter(QStringLiteral("VelmarDispatcher::endOnSignal()")).size(), 1);
    }
};

QTEST_MAIN(tst_consolesignals)
#include "tst_consolesignals.moc"
