// SPDX-License-Identifier: GPL-3.0-or-later
// The console as a dispatcher meets it: the real program, a remembered account with automatic
// sign-in, the real database and the event-socket stand-in on the server's port. It signs in,
// authenticates and subscribes to events, writes the main-log lines of a successful sign-in, shows
// the main window with all its connections made, and ends with exit code 0 either after Alt+Q and a
// cancelled second sign-in or after the window's own Ctrl+Q.
#include "ConsoleProgram.h"
#include "DatabaseLock.h"
#include "FreeSwitchStandIn.h"
#include "TestEnv.h"

#include <QFile>
#include <QtTest>

#include <linux/input.h>

class tst_consolerun : public QObject
{
    Q_OBJECT
private slots:
    void signsInAutomaticallyAndEndsCleanly_data()
    {
        QTest::addColumn<bool>("externalAgent");
        QTest::addColumn<bool>("signInAgain"); // Alt+Q; otherwise Ctrl+Q
        QTest::newRow("built-in SIP agent, Alt+Q") << false << true;
        QTest::newRow("external SIP agent, Ctrl+Q") << true << false;
    }
    void signsInAutomaticallyAndEndsCleanly()
    {
        QFETCH(bool, externalAgent);
        QFETCH(bool, signInAgain);
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        DatabaseLock lock;
        QVERIFY(lock.isLocked());
        const QString user = TestEnv::value("TEST_SIP_USER");
        const QString password = TestEnv::value("TEST_SIP_PASSWORD");
        const QString eslPassword = TestEnv::value("TEST_ESL_PASSWORD");

        FreeSwitchStandIn server;
        server.setPassword(eslPassword);
        QVERIFY(server.listen(8021));
        QByteArrayList commands;
        connect(&server, &FreeSwitchStandIn::commandReceived, this,
                [&commands](const QByteArray &command) { commands << command; });

        ConsoleProgram console(user, password, externalAgent);
        QVERIFY(console.isReady());
        QVERIFY(console.start());

        // Signed in to the event socket with the password read from the database, then subscribed.
        const QByteArray subscription =
            "event json PRESENCE_IN RELOADXML BACKGROUND_JOB MODULE_LOAD CUSTOM sofia::register "
            "sofia::expire sofia::unregister conference::maintenance alert::notify";
        QTRY_VERIFY_WITH_TIMEOUT(commands.size() >= 2, 30000);
        QCOMPARE(commands.at(0).trimmed(), QByteArray("auth ") + eslPassword.toUtf8());
        QCOMPARE(commands.at(1).trimmed(), subscription);

        const QString signedIn =
            QStringLiteral("Подключение к FreeSwitch серверу через систему ESL прошло успешно");
        const QString sipStarted = QStringLiteral("[INFO   ] Подсистема SIP успешно инициализированна");
        // The event socket signs in while the sign-in goes on: its line may come before the SIP
        // agent's or after it.
        QTRY_VERIFY2_WITH_TIMEOUT(console.mainLogTexts().contains(QStringLiteral("[INFO   ] ") + signedIn) &&
                                      console.mainLogTexts().contains(sipStarted),
                                  qPrintable(console.mainLogTexts().join('\n')), 30000);
        const QStringList afterSignIn = console.mainLogTexts();
        const QStringList start = {
            QStringLiteral("[INFO   ] Программа запущенна, Velmar-Didididezu-830"),
            QStringLiteral("[INFO   ] Конфигурация загружена"),
            QStringLiteral("[INFO   ] Начат процесс подключения к FreeSwitch серверу")};
        QCOMPARE(afterSignIn.mid(0, 3), start);
        QVERIFY2(afterSignIn.contains(QStringLiteral("[INFO   ] ") + signedIn),
                 qPrintable(afterSignIn.join('\n')));
        QVERIFY(afterSignIn.contains(sipStarted));
        for (const QString &line : afterSignIn)
            QVERIFY2(!line.startsWith(QStringLiteral("[ERROR  ]")), qPrintable(line));

        // The real main window comes up: built with every connection of its table (the SIP account
        // added without a complaint, which would hold the window in a message box), then shown.
        QTRY_VERIFY2_WITH_TIMEOUT(
            console.mainWindowShown(),
            qPrintable(console.debugLogTexts().filter("MainAppFrameWindow3").join('\n')), 30000);

        if (!signInAgain) {
            // The window's own Ctrl+Q ends the program after the period.
            QVERIFY(console.quitWithCtrlQ());
            QVERIFY2(console.endedCleanly(), console.crashReport().constData());
            QCOMPARE(console.mainLogTexts().mid(afterSignIn.size()),
                     QStringList{QStringLiteral(
                         "[INFO   ] Выход из программы, было подключение к Freeswitch серверу")});
            // The debug log's lines held back for a batch are written before the process ends.
            QCOMPARE(console.debugLogTexts().value(console.debugLogTexts().size() - 1),
                     QStringLiteral("[INFO   ] VelmarDispatcher::endProcess(): exit code 0"));
            return;
        }

        // Alt+Q asks for a new sign-in: the start lines again, no automatic sign-in; Escape cancels.
        QTRY_VERIFY_WITH_TIMEOUT(
            (console.keyboard().press(KEY_Q, {KEY_LEFTALT}), console.mainLogTexts().count(start.at(0)) == 2),
            30000);
        QTRY_VERIFY_WITH_TIMEOUT((console.keyboard().press(KEY_ESC), !console.isRunning()), 30000);
        QVERIFY2(console.endedCleanly(), console.crashReport().constData());
        const QStringList lines = console.mainLogTexts();
        QCOMPARE(lines.mid(afterSignIn.size()),
                 start + QStringList{QStringLiteral(
                             "[INFO   ] Выход из программы, подключения к Freeswitch серверу не было")});

        // The account stays remembered, its password no longer in clear.
        QFile saved(console.configPath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray content = saved.readAll();
        QVERIFY(content.contains(QStringLiteral("%1@127.0.0.1").arg(user).toUtf8()));
        QVERIFY(!content.contains(password.toUtf8()));
    }
};

QTEST_MAIN(tst_consolerun)
#include "tst_consolerun.moc"
