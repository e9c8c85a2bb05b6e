// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FifoKeyboard.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real console program as a dispatcher starts it: in a directory of its own (its logs), with a
// configuration that remembers one account with automatic sign-in (as an earlier version stored it,
// the password in clear), on the offscreen platform with a FIFO keyboard, SIGTERM, SIGINT and SIGHUP
// at their default actions (as a desktop starts it, whatever the test was started with).
class ConsoleProgram
{
public:
    // The account user@host; externalAgent sets ExternalUA (no SIP agent of its own).
    ConsoleProgram(const QString &user, const QString &password, bool externalAgent,
                   const QString &host = QStringLiteral("127.0.0.1"));
    ~ConsoleProgram();
    ConsoleProgram(const ConsoleProgram &) = delete;
    ConsoleProgram &operator=(const ConsoleProgram &) = delete;

    bool isReady() const { return ready; }
    QString dir() const { return directory.path(); }
    QString configPath() const;
    const FifoKeyboard &keyboard() const { return keys; }
    QProcess &process() { return program; }

    // Starts the program with the test's environment and these changes; false when it did not start.
    bool start(const QProcessEnvironment &changes = QProcessEnvironment());
    bool isRunning() const { return program.state() != QProcess::NotRunning; }
    // Whether the main window of a period has been built with all its connections and shown.
    bool mainWindowShown() const;
    // Presses Ctrl+Q (the window's quit) until the program has ended, at most timeoutMs.
    bool quitWithCtrlQ(int timeoutMs = 30000);
    // Whether it ended by itself with exit code 0.
    bool endedCleanly() const;
    // Sends it a signal; false when it is not running.
    bool signal(int number);

    // The main log's lines without their time stamps (the level tag stays).
    QStringList mainLogTexts() const;
    // The debug log's lines of every day, without their time stamps.
    QStringList debugLogTexts() const;
    // What the program said on standard error besides its log lines (its last 20 such lines): an
    // assertion or a sanitizer's report (from its first line on).
    QByteArray crashReport();
    // Everything the program has said on standard error so far, its log lines included.
    QByteArray standardError();

private:
    class Process : public QProcess
    {
    protected:
        void setupChildProcess() override;
    };

    QTemporaryDir directory;
    FifoKeyboard keys;
    Process program;
    QByteArray errorOutput;
    bool ready = false;
};
