// SPDX-License-Identifier: GPL-3.0-or-later
#include "Globals.h"

#include "Logger.h"
#include "SSHSFTPLink.h"
#include "SipAgent.h"
#include "XMLConfig.h"

// One translation unit keeps the construction order of the static objects fixed.
SipAgent sipUA;
SSHSFTPLink sshLink;
// Both loggers open their files here during static construction, before main(). Each constructor
// installs Logger::messageHandler, but only debugLog becomes the target of Qt's messages.
Logger debugLog(QStringLiteral("logs/debug.log"), Logger::DEBUG);
Logger mainLog(QStringLiteral("logs/main.log"), Logger::INFO);
QString serverHost;
QString dispatcherUri;
XMLConfig config;

// These stay null until the entry point creates them. InitializationThread::run checks esl and
// only warns when it is null.
EventSocketClient *esl = nullptr;
UserListModel *userModel = nullptr;
ConferenceListModel *conferenceModel = nullptr;
RecordListModel *recordModel = nullptr;
SSHCommands *sshWorker = nullptr;
MainWindow *mainWindow = nullptr;

QTextCodec *localeCodec = nullptr;
bool disableAutologin = false;
// EventFilter sets this to 1 on Alt+Q just before it closes the main window.
int restartRequested = 0;
// EventFilter ignores Alt+Q while this is false.
bool mainWindowShown = false;
