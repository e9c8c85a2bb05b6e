// SPDX-License-Identifier: GPL-3.0-or-later
// The console as a dispatcher meets it: the real program, a remembered account with automatic
// sign-in, the real database and the event-socket stand-in on the server's port. It signs in,
// authenticates and subscribes to events, writes the main-log lines of a successful sign-in, shows
// the main window with all its connections made, and ends with exit code 0 either after Alt+Q and a
// cancelled second sign-in or after the window's own Ctrl+Q.
#include "DatabaseLock.h"
#include "FifoKeyboard.h"
#include "FreeSwitchStandIn.h"
#include "LogLines.h"
#include "MainAppFrameWindow3.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <linux/input.h>

namespace {

// What a program that crashed said on standard error besides its log lines.
QByteArray crashReport(QProcess &program)
{
    static const QRegularExpression logLine(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d "));
    QByteArrayList lines;
    for (const QByteArray &line : program.readAllStandardError().split('\n'))
        if (!line.isEmpty() && !logLine.match(QString::fromUtf8(line)).hasMatch())
            lines << line;
    return lines.mid(qMax(0, lines.size() - 20)).join('\n');
}

QStringList mainLogTexts(const QString &dir)
{
    QStringList texts;
    // Without the "yyyy.MM.dd hh:mm:ss.zzz " time stamp; the level tag stays.
    for (const QString &line : logLines(dir + QStringLiteral("/logs/main.log")))
        texts << line.mid(24);
    return texts;
}

// The debug log's lines of every day, without their time stamps.
QStringList debugLogTexts(const QString &dir)
{
    QStringList texts;
    const QDir logs(dir + QStringLiteral("/logs"));
    for (const QString &name : logs.entryList({QStringLiteral("debug*.log")}, QDir::Files, QDir::Name))
        for (const QString &line : logLines(logs.filePath(name)))
            texts << line.mid(24);
    return texts;
}

} // namespace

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

        // A remembered account with automatic sign-in, as an earlier version stored it (clear
        // password).
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config")));
        QFile configFile(dir.filePath(QStringLiteral("config/VelmarDispatcher.xml")));
        QVERIFY(configFile.open(QIODevice::WriteOnly));
        configFile.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>"
                                        "<LastStart><LastLoggedUser>%1@127.0.0.1</LastLoggedUser></LastStart>"
                                        "<Connection><ExternalUA>%3</ExternalUA></Connection>"
                                        "<Users><User sip-uri=\"%1@127.0.0.1\" AutoStart=\"true\" "
                                        "Password=\"%2\"/></Users></root>\n")
                             .arg(user, password, externalAgent ? "true" : "false")
                             .toUtf8());
        configFile.close();

        FifoKeyboard keyboard;
        QVERIFY(keyboard.isOpen());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), keyboard.environmentValue());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../VelmarDispatcher"),
                      QStringList());
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&program] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });

        // Signed in to the event socket with the password read from the database, then subscribed.
        const QByteArray subscription =
            "event json PRESENCE_IN RELOADXML BACKGROUND_JOB MODULE_LOAD CUSTOM sofia::register "
            "sofia::expire sofia::unregister conference::maintenance alert::notify";
        QTRY_VERIFY_WITH_TIMEOUT(commands.size() >= 2, 30000);
        QCOMPARE(commands.at(0).trimmed(), QByteArray("auth ") + eslPassword.toUtf8());
        QCOMPARE(commands.at(1).trimmed(), subscription);

        const QString signedIn =
            QStringLiteral("Подключение к FreeSwitch серверу через систему ESL прошло успешно");
        QTRY_VERIFY2_WITH_TIMEOUT(mainLogTexts(dir.path()).contains(QStringLiteral("[INFO   ] ") + signedIn),
                                  qPrintable(mainLogTexts(dir.path()).join('\n')), 30000);
        const QStringList afterSignIn = mainLogTexts(dir.path());
        const QStringList start = {
            QStringLiteral("[INFO   ] Программа запущенна, Velmar-Didididezu-830"),
            QStringLiteral("[INFO   ] Конфигурация загружена"),
            QStringLiteral("[INFO   ] Начат процесс подключения к FreeSwitch серверу")};
        QCOMPARE(afterSignIn.mid(0, 3), start);
        QVERIFY2(afterSignIn.contains(QStringLiteral("[INFO   ] ") + signedIn),
                 qPrintable(afterSignIn.join('\n')));
        QVERIFY(afterSignIn.contains(QStringLiteral("[INFO   ] Подсистема SIP успешно инициализированна")));
        for (const QString &line : afterSignIn)
            QVERIFY2(!line.startsWith(QStringLiteral("[ERROR  ]")), qPrintable(line));

        // The real main window comes up: built with every connection of its table (the SIP account
        // added without a complaint, which would hold the window in a message box), then shown.
        const QString built =
            QStringLiteral("[INFO   ] MainAppFrameWindow3::MainAppFrameWindow3(): built, %1 of %1 "
                           "connections made")
                .arg(MainAppFrameWindow3::wiringDescriptions().size());
        const QString shown = QStringLiteral("[INFO   ] VelmarDispatcher::run(): the main window is shown");
        QTRY_VERIFY2_WITH_TIMEOUT(
            debugLogTexts(dir.path()).contains(built) && debugLogTexts(dir.path()).contains(shown),
            qPrintable(debugLogTexts(dir.path()).filter("MainAppFrameWindow3").join('\n')), 30000);

        if (!signInAgain) {
            // The window's own Ctrl+Q ends the program after the period.
            QTRY_VERIFY_WITH_TIMEOUT(
                (keyboard.press(KEY_Q, {KEY_LEFTCTRL}), program.state() == QProcess::NotRunning), 30000);
            QVERIFY2(program.exitStatus() == QProcess::NormalExit, crashReport(program).constData());
            QCOMPARE(program.exitCode(), 0);
            QCOMPARE(mainLogTexts(dir.path()).mid(afterSignIn.size()),
                     QStringList{QStringLiteral(
                         "[INFO   ] Выход из программы, было подключение к Freeswitch серверу")});
            return;
        }

        // Alt+Q asks for a new sign-in: the start lines again, no automatic sign-in; Escape cancels.
        QTRY_VERIFY_WITH_TIMEOUT(
            (keyboard.press(KEY_Q, {KEY_LEFTALT}), mainLogTexts(dir.path()).count(start.at(0)) == 2), 30000);
        QTRY_VERIFY_WITH_TIMEOUT((keyboard.press(KEY_ESC), program.state() == QProcess::NotRunning), 30000);
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, crashReport(program).constData());
        QCOMPARE(program.exitCode(), 0);
        const QStringList lines = mainLogTexts(dir.path());
        QCOMPARE(lines.mid(afterSignIn.size()),
                 start + QStringList{QStringLiteral(
                             "[INFO   ] Выход из программы, подключения к Freeswitch серверу не было")});

        // The account stays remembered, its password no longer in clear.
        QFile saved(dir.filePath(QStringLiteral("config/VelmarDispatcher.xml")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray content = saved.readAll();
        QVERIFY(content.contains(QStringLiteral("%1@127.0.0.1").arg(user).toUtf8()));
        QVERIFY(!content.contains(password.toUtf8()));
    }
};

QTEST_MAIN(tst_consolerun)
#include "tst_consolerun.moc"
