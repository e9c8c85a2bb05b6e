// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QXmlStreamReader;

// One remembered sign-in.
struct userInfo
{
    QString uri;            // sip-uri
    bool autoStart = false; // AutoStart
    QString password;       // Password (protected in the file)
};

// The console's configuration file plus the connection data of the current sign-in (never stored).
// Settings are public fields named after their keys in the file.
class XMLConfig
{
public:
    XMLConfig();
    explicit XMLConfig(const QString &filePath);
    virtual ~XMLConfig();

    bool Load();
    // Writes the file; false (and saveError() says why) when it could not be written, in which case
    // the file that was there is left as it was.
    bool Save();
    QString saveError() const { return lastSaveError; }
    bool IsLoaded() const { return loaded; }
    void ClearConnectionData();
    static bool ParseURI(const QString &uri, QString &user, QString &host, QString &userAtHost);
    // The text without the characters an XML file cannot hold (control characters other than tab,
    // line feed and carriage return, lone surrogates, U+FFFE and U+FFFF). Save writes every text
    // this way, so that one such value never stops the file from being written.
    static QString storableText(const QString &text);

    QString filePath() const { return path; }
    // The per-user key that protects remembered passwords, kept beside the file.
    QString keyFilePath() const;

    // LastStart
    int MonitorID = -1;
    int LoginDialogXPos = 0;
    int LoginDialogYPos = 0;
    int MainWindowXPos = 0;
    int MainWindowYPos = 0;
    int WWindow = 0;
    int HWindow = 0;
    int WindowState = -1;
    QString LastLoggedUser;

    QList<userInfo> Users;

    // Connection data of the current sign-in; never stored.
    QString LoginUri;
    QString LoginUser;
    QString LoginHost;
    QString LoginPassword;
    QString EslPassword;

    QStringList WarningForUser;
    QStringList KnownGroups;

    // Connection
    QString TelephoneGateway = QStringLiteral("pstn");
    QString TestCallNumber = QStringLiteral("100");
    int AlarmDelay = 30;
    int CallTimeout = 120;
    // Conference
    int DisplayDisconnected = 5;
    int DisplayFailedCalls = 5;
    // Connection
    int SIPClientReregistration = 3600;
    // The shortest registration period kept, in seconds: a shorter one is raised to it.
    static constexpr int LeastReregistration = 120;
    int MediaPort = 0;
    bool ExternalUA = false;
    bool BindAddressAuto = true;
    QString BindAddress;
    int SIPPort = 0;
    // Conference
    QString PrimaryConferenceDisplayName;
    QString NewConferencePrefix = QStringLiteral("конференция-");
    // Users
    QString UserFileTemplate = QStringLiteral("/etc/freeswitch/directory/default/%1.xml");
    // Conference
    QString PrimaryConferenceId = QStringLiteral("0");
    int SwitchToConference = 1; // 0 manual, 1 auto, 2 permanent, 3 forced
    // Environment
    bool ShowLog = true;
    bool ShowCursor = true;
    bool ShowNumRegistered = true;
    int UserListSortMode = 0; // 0 login, 1 user, 2 uri
    // Mixer
    bool AlarmSound = true;
    QString InputSoundDeviceName;
    int InputSoundDeviceVolume = 100;
    QString OutputSoundDeviceName;
    int OutputSoundDeviceVolume = 100;
    QString SystemSoundDeviceName;
    int SystemSoundDeviceVolume = 100;
    // Environment
    QString PhoneBookPath = QStringLiteral("phonebook.txt");
    int PhoneBookFontSize = 14;

private:
    void readLastStart(QXmlStreamReader &xml);
    void readEnvironment(QXmlStreamReader &xml);
    void readConnection(QXmlStreamReader &xml);
    void readConference(QXmlStreamReader &xml);
    void readMixer(QXmlStreamReader &xml);
    void readUsers(QXmlStreamReader &xml);
    QString protectPassword(const QString &password) const;
    QString unprotectPassword(const QString &stored) const;

    bool loaded = false;
    QString path;
    QString lastSaveError;
};
