// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide objects of the console.
#pragma once

#include <QString>

class SipAgent;
class SSHSFTPLink;
class Logger;
class XMLConfig;
class EventSocketClient;
class UserListModel;
class ConferenceListModel;
class RecordListModel;
class SSHCommands;
class MainWindow;
class QTextCodec;

// Static objects, created before main() in this order and destroyed in reverse.
extern SipAgent sipUA;
extern SSHSFTPLink sshLink;
extern Logger debugLog;
extern Logger mainLog;
extern QString serverHost;
extern QString dispatcherUri;
extern XMLConfig config;

// Heap objects owned by the entry point.
extern EventSocketClient *esl;
extern UserListModel *userModel;
extern ConferenceListModel *conferenceModel;
extern RecordListModel *recordModel;
extern SSHCommands *sshWorker;
extern MainWindow *mainWindow;

extern QTextCodec *localeCodec;
extern bool disableAutologin;
extern int restartRequested;
extern bool mainWindowShown;
