// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleProgram.h"

#include "LogLines.h"
#include "MainWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <linux/input.h>

// Runs in the child after the fork and before exec, so only the started program gets the default
// actions that signal() later relies on.
void ConsoleProgram::Process::setupChildProcess()
{
    // A shell's background job starts with SIGINT ignored, and an ignored signal stays ignored
    // across exec: the console would keep it so.
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        std::signal(number, SIG_DFL);
}

ConsoleProgram::ConsoleProgram(const QString &user, const QString &password, bool externalAgent,
                               const QString &host)
{
    // If the temporary directory, the keyboard or the config directory is missing, it returns with
    // ready still false; check isReady() before start().
    if (!directory.isValid() || !keys.isOpen() || !QDir(dir()).mkpath(QStringLiteral("config")))
        return;
    QFile configFile(configPath());
    if (!configFile.open(QIODevice::WriteOnly))
        return;
    const QByteArray text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>"
                       "<LastStart><LastLoggedUser>%1@%4</LastLoggedUser></LastStart>"
                       "<Connection><ExternalUA>%3</ExternalUA></Connection>"
                       "<Users><User sip-uri=\"%1@%4\" AutoStart=\"true\" "
                       "Password=\"%2\"/></Users></root>\n")
            .arg(user, password, externalAgent ? QStringLiteral("true") : QStringLiteral("false"), host)
            .toUtf8();
    // Ready only when the whole text was written; the file is closed as configFile goes out of
    // scope.
    ready = configFile.write(text) == text.size();
}

// The process is ended first; the temporary directory is removed after this body, when its member
// is destroyed.
ConsoleProgram::~ConsoleProgram()
{
    if (isRunning()) {
        program.kill();
        program.waitForFinished();
    }
}

QString ConsoleProgram::configPath() const
{
    // The file lies under the same directory that start() passes as XDG_CONFIG_HOME.
    return directory.filePath(QStringLiteral("config/VelmarDispatcher.xml"));
}

bool ConsoleProgram::start(const QProcessEnvironment &changes)
{
    // The test's environment comes first, then the fixed settings, and changes last, so a test can
    // override any of them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), keys.environmentValue());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), directory.filePath(QStringLiteral("config")));
    env.insert(changes);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir());
    // The program's binary is looked for one directory above the test program's.
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../VelmarDispatcher"),
                  QStringList());
    return program.waitForStarted();
}

bool ConsoleProgram::mainWindowShown() const
{
    // The expected count is the number of wiring descriptions. With 40 descriptions the line must
    // read "40 of 40 connections made", so a window with only part of its connections made does
    // not match.
    const QString built =
        QStringLiteral(
            "[INFO   ] MainAppFrameWindow3::MainAppFrameWindow3(): built, %1 of %1 connections made")
            .arg(MainWindow::wiringDescriptions().size());
    const QString shown = QStringLiteral("[INFO   ] VelmarDispatcher::run(): the main window is shown");
    const QStringList lines = debugLogTexts();
    return lines.contains(built) && lines.contains(shown);
}

bool ConsoleProgram::quitWithCtrlQ(int timeoutMs)
{
    // The window may not take keys yet when the first press comes: press again until it ends. The
    // test's own servers are served meanwhile.
    QDeadlineTimer deadline(timeoutMs);
    while (isRunning() && !deadline.hasExpired()) {
        keys.press(KEY_Q, {KEY_LEFTCTRL});
        (void)QTest::qWaitFor([this] { return !isRunning(); }, 200);
    }
    // False when the program is still running at the deadline; it is not killed here.
    return !isRunning();
}

bool ConsoleProgram::endedCleanly() const
{
    return !isRunning() && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

bool ConsoleProgram::signal(int number)
{
    // The running check comes first, so no signal goes to a process id that has already ended.
    return isRunning() && ::kill(pid_t(program.processId()), number) == 0;
}

QStringList ConsoleProgram::mainLogTexts() const
{
    QStringList texts;
    // Without the "yyyy.MM.dd hh:mm:ss.zzz " time stamp; the level tag stays.
    for (const QString &line : logLines(dir() + QStringLiteral("/logs/main.log")))
        texts << line.mid(24);
    return texts;
}

QStringList ConsoleProgram::debugLogTexts() const
{
    QStringList texts;
    const QDir logs(dir() + QStringLiteral("/logs"));
    // The files are taken in name order, and the lines of each file in their own order.
    for (const QString &name : logs.entryList({QStringLiteral("debug*.log")}, QDir::Files, QDir::Name))
        for (const QString &line : logLines(logs.filePath(name)))
            texts << line.mid(24);
    return texts;
}

QByteArray ConsoleProgram::standardError()
{
    // readAllStandardError() drains the pipe, so the output is kept here and each call returns
    // everything read so far.
    errorOutput += program.readAllStandardError();
    return errorOutput;
}

QByteArray ConsoleProgram::crashReport()
{
    // Lines that begin with the log's date stamp are the program's log lines and are skipped.
    static const QRegularExpression logLine(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d "));
    static const QRegularExpression report(
        QStringLiteral("^==\\d+==ERROR|Assertion|Aborting|runtime error|terminate called"));
    QByteArrayList lines;
    int first = -1;
    for (const QByteArray &line : standardError().split('\n')) {
        if (line.isEmpty() || logLine.match(QString::fromUtf8(line)).hasMatch())
            continue;
        // first is an index into the kept lines, not into the raw output.
        if (first < 0 && report.match(QString::fromUtf8(line)).hasMatch())
            first = lines.size();
        lines << line;
    }
    // The report's beginning names the fault; without one, the last words.
    return (first >= 0 ? lines.mid(first, 30) : lines.mid(qMax(0, lines.size() - 20))).join('\n');
}
