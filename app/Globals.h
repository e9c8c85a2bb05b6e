// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide objects of the console.
#pragma once

#include <QString>

class CPJSIPSUA;
class SSHSFTPLink;
class Logger;
class XMLConfig;
class ESL2;
class UserListModel;
class ConferenceListModel;
class RecordListModel;
class SSHCommands;
class MainAppFrameWindow3;
class QTextCodec;

// Static objects, created before main() in this order and destroyed in reverse.
extern CPJSIPSUA sipUA;
extern SSHSFTPLink sshLink;
extern Logger debugLog;
extern Logger mainLog;
extern QString serverHost;
extern QString dispatcherUri;
extern XMLConfig config;

// Heap objects owned by the entry point.
extern ESL2 *esl;
extern UserListModel *userModel;
extern ConferenceListModel *conferenceModel;
extern RecordListModel *recordModel;
extern SSHCommands *sshWorker;
extern MainAppFrameWindow3 *mainWindow;

extern QTextCodec *localeCodec;
extern bool disableAutologin;
extern int restartRequested;
extern bool mainWindowShown;
