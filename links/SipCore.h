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

class AddressWatch;
class QTimer;
class SoundTestPlayer;

// What a start of the stack needs, gathered from the settings by the caller.
struct SipStartOptions
{
    int sipPort = 0;               // 0: UDP on a system-chosen port, TCP on the same number
    QByteArray bindAddress;        // empty: all addresses
    bool bindFollowsRoute = false; // bindAddress is the one that routes to the server: follow it
    QString serverHost;            // the only host whose calls are answered
};

// Where the agent listens (empty: all addresses) and the address its registration comes from (what the
// server calls; empty when not known).
struct SipAddresses
{
    QByteArray listen;
    QByteArray source;
    bool operator==(const SipAddresses &o) const { return listen == o.listen && source == o.source; }
    bool operator!=(const SipAddresses &o) const { return !(*this == o); }
};

// What the agent does when the machine's addresses have changed.
enum class AddressChangeReaction
{
    Nothing,  // its address is gone and it must keep it: nothing to register from
    Register, // register again, from where it is
    Listen    // listen where it should now, and register again from there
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

    // now: where the agent is; wanted: where the settings and the route to the server point now;
    // sourcePresent: the machine still has now.source; callsOn: a call is under way (it keeps the
    // agent where it is while the machine still has that address).
    static AddressChangeReaction reactionTo(const SipAddresses &now, const SipAddresses &wanted,
                                            bool sourcePresent, bool callsOn);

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
    // The machine's addresses changed (why): register again, listening where the settings and the
    // route to the server now point. After the last call only a move that a call held back is made.
    void followAddresses(const QString &why, bool afterCalls = false);
    bool listenOn(const SipAddresses &addresses);

    LinphoneCore *lc = nullptr;
    LinphoneCoreCbs *cbs = nullptr;
    LinphoneAccount *account = nullptr;
    QTimer *iterateTimer = nullptr;
    AddressWatch *addressWatch = nullptr;
    SoundTestPlayer *soundTest = nullptr;
    QSet<QString> serverAddresses;
    QByteArray selectedOutput; // empty: the system default
    QByteArray selectedInput;
    SipAddresses addresses;
    bool bindFollowsRoute = false;
    bool reviewAfterCalls = false; // a call held the agent where it was
    QString routeTarget;           // the server's address, numeric: finding the route to it never waits
    int listeningPort = 0;
    int callSerial = 0;
};
