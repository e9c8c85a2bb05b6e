// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QThread;
class SipCore;

// Levels shared with the SIP stack's threads (percent; the active call's serial or -1).
extern std::atomic<int> sipOutputLevel;
extern std::atomic<int> sipInputLevel;
extern std::atomic<int> sipCallSlot;

// The console's own SIP user agent: registers the dispatcher's account with the server and
// answers the server's calls, connecting them to the selected sound devices. The stack runs on
// a thread of its own (SipCore); every operation here reaches it by a blocking queued call and
// may be made from any thread but that one. Safe to construct before main(): nothing starts
// until init().
class SipAgent : public QObject
{
    Q_OBJECT
public:
    SipAgent();
    ~SipAgent() override;

    // Virtual so that the sign-in can be tested with a test double of the agent.
    virtual bool isInitialized() const;
    virtual bool init();
    virtual bool destroy();

    bool addAccount(const QByteArray &uri, const QByteArray &password);
    static bool parseURI(const QString &uri, QByteArray &user, QByteArray &host);
    bool setReregistrationPeriod(int seconds);

    bool outputDeviceNames(QList<QByteArray> &names);
    bool inputDeviceNames(QList<QByteArray> &names);
    QByteArray defaultOutputDeviceName();
    QByteArray defaultInputDeviceName();
    bool setOutputDevice(const QByteArray &name);
    bool setInputDevice(const QByteArray &name);

    bool setOutputVolume(int percent);
    bool setInputVolume(int percent);

    void startSoundTest(const QByteArray &deviceName);
    void stopSoundTest();

    // The local IPv4 address that routes to host (numeric text), or empty.
    static QByteArray localAddressFor(const QString &host);
    // The port the agent listens on for UDP and TCP, 0 when stopped.
    int sipPort();
    // Calls currently connected to the sound devices.
    int activeCallCount();

    QByteArray initError;
    QByteArray accountError;

signals:
    void registrationOK();
    void registrationError(const QString &error);

private:
    // Runs f on the stack's thread and waits for it; false when the agent is not started.
    bool onCore(const std::function<void(SipCore *)> &f);
    void stopThread();

    std::atomic<bool> initialised{false};
    QThread *thread = nullptr;
    SipCore *core = nullptr;
};
