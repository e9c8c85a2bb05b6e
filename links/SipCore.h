// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

typedef struct _LinphoneCore LinphoneCore;
typedef struct _LinphoneAccount LinphoneAccount;
typedef struct _LinphoneCall LinphoneCall;
typedef struct _LinphoneCoreCbs LinphoneCoreCbs;
typedef struct _LinphoneAudioDevice LinphoneAudioDevice;

class QTimer;
class SoundTestPlayer;

// What a start of the stack needs, gathered from the settings by the caller.
struct SipStartOptions
{
    int sipPort = 0;        // 0: UDP on a system-chosen port, TCP on the same number
    QByteArray bindAddress; // empty: all addresses
    QString serverHost;     // the only host whose calls are answered
};

// Owns the liblinphone core. Lives on a thread of its own: every member is called on that
// thread (the stack is not thread-safe), and the core is iterated there every 20 ms.
class SipCore : public QObject
{
    Q_OBJECT
public:
    SipCore();
    ~SipCore() override;

    bool start(const SipStartOptions &options, QByteArray &error);
    void stop();

    bool addAccount(const QByteArray &user, const QByteArray &host, const QByteArray &password, int expires,
                    int mediaPort, QByteArray &status);
    bool setExpires(int seconds);

    QList<QByteArray> deviceNames(bool output) const;
    QByteArray defaultDeviceName(bool output) const;
    bool selectDevice(bool output, const QByteArray &name);
    void applyLevels();

    void startSoundTest(const QByteArray &deviceName);
    void stopSoundTest();

    int sipPort() const { return listeningPort; }
    int activeCallCount() const;

    // The stack's log lines go to the debug log while this is on.
    static void setLogForwarding(bool on);

    // Called from the stack's callbacks (inside an iteration).
    void registrationStateChanged(LinphoneAccount *account, int state);
    void callStateChanged(LinphoneCall *call, int state);

signals:
    void registrationOK();
    void registrationError(const QString &error);

private:
    bool fromServer(LinphoneCall *call) const;
    void rememberServer(const QString &host);
    LinphoneAudioDevice *findDevice(bool output, const QByteArray &name) const;
    // Moves a running call to the selected output (or input) device.
    void routeCall(LinphoneCall *call, bool output);
    // Every call of the stack, each with a reference the caller drops.
    QVector<LinphoneCall *> calls() const;

    LinphoneCore *lc = nullptr;
    LinphoneCoreCbs *cbs = nullptr;
    LinphoneAccount *account = nullptr;
    QTimer *iterateTimer = nullptr;
    SoundTestPlayer *soundTest = nullptr;
    QSet<QString> serverAddresses;
    QByteArray selectedOutput; // empty: the system default
    QByteArray selectedInput;
    int listeningPort = 0;
    int callSerial = 0;
};
