// SPDX-License-Identifier: GPL-3.0-or-later
#include "Globals.h"

#include "CPJSIPSUA.h"
#include "Logger.h"
#include "SSHSFTPLink.h"
#include "XMLConfig.h"

// One translation unit keeps the construction order of the static objects fixed.
CPJSIPSUA sipUA;
SSHSFTPLink sshLink;
Logger debugLog(QStringLiteral("logs/debug.log"), Logger::DEBUG);
Logger mainLog(QStringLiteral("logs/main.log"), Logger::INFO);
QString serverHost;
QString dispatcherUri;
XMLConfig config;

ESL2 *esl = nullptr;
UserListModel *userModel = nullptr;
ConferenceListModel *conferenceModel = nullptr;
RecordListModel *recordModel = nullptr;
SSHCommands *sshWorker = nullptr;
MainAppFrameWindow3 *mainWindow = nullptr;

QTextCodec *localeCodec = nullptr;
bool disableAutologin = false;
int restartRequested = 0;
bool mainWindowShown = false;
