// SPDX-License-Identifier: GPL-3.0-or-later
#include "SipAgent.h"

#include "Globals.h"
#include "SipCore.h"
#include "XMLConfig.h"

#include <QThread>
#include <QtDebug>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Percent levels that the volume setters store from the caller's thread before asking the core
// thread to apply them; atomic because two threads touch them.
std::atomic<int> sipOutputLevel{100};
std::atomic<int> sipInputLevel{100};
std::atomic<int> sipCallSlot{-1};

SipAgent::SipAgent() = default;

// destroy() does nothing unless init() succeeded, so this is safe after a failed start.
SipAgent::~SipAgent()
{
    // The debug log may already be gone when the process ends with the agent running.
    SipCore::setLogForwarding(false);
    destroy();
}

bool SipAgent::isInitialized() const
{
    return initialised.load();
}

// Runs f on the core's thread and waits for it. A call made from that thread runs directly, since
// a blocking queued call to one's own thread would deadlock. Capturing f by reference is sound
// only because the call blocks. Without a core, f never runs and the caller's defaults stand:
// false, empty, 0.
bool SipAgent::onCore(const std::function<void(SipCore *)> &f)
{
    if (!core)
        return false;
    if (QThread::currentThread() == thread)
        f(core);
    else
        QMetaObject::invokeMethod(
            core, [this, &f] { f(core); }, Qt::BlockingQueuedConnection);
    return true;
}

bool SipAgent::init()
{
    if (initialised.load())
        return true;

    SipStartOptions options;
    const int port = config.SIPPort;
    // Ports from 0 to 65534 are kept; anything else, such as -1 or 65535, becomes 5060.
    options.sipPort = (port >= 0 && port <= 65534) ? port : 5060;
    options.serverHost = config.LoginHost;
    options.bindFollowsRoute = config.BindAddressAuto;
    if (config.BindAddressAuto)
        options.bindAddress = localAddressFor(config.LoginHost);
    else
        options.bindAddress = config.BindAddress.toUtf8();

    SipCore::setLogForwarding(true);
    thread = new QThread;
    thread->setObjectName(QStringLiteral("SIP core"));
    core = new SipCore;
    // The core is moved before the thread starts, so its slots and timers run there from the first
    // event; queued connections bring its signals back to this object's thread.
    core->moveToThread(thread);
    connect(core, &SipCore::registrationOK, this, &SipAgent::registrationOK, Qt::QueuedConnection);
    connect(core, &SipCore::registrationError, this, &SipAgent::registrationError, Qt::QueuedConnection);
    thread->start();

    bool ok = false;
    QByteArray error;
    onCore([&](SipCore *c) { ok = c->start(options, error); });
    if (!ok) {
        initError = error;
        // A failed start tears the thread down again and leaves initialised false, so init() can
        // be retried.
        stopThread();
        return false;
    }
    initialised.store(true);
    return true;
}

// stop() runs on the core thread while it is still alive; the core is deleted only after wait()
// returns. Both pointers must be set, which init() guarantees on every path that leads here.
void SipAgent::stopThread()
{
    onCore([](SipCore *c) { c->stop(); });
    thread->quit();
    thread->wait();
    delete core;
    delete thread;
    core = nullptr;
    thread = nullptr;
}

bool SipAgent::destroy()
{
    if (!initialised.load())
        return false;
    // Cleared before teardown, so the volume setters and addAccount refuse while the thread is
    // stopping.
    initialised.store(false);
    stopThread();
    return true;
}

bool SipAgent::parseURI(const QString &uri, QByteArray &user, QByteArray &host)
{
    QString userText, hostText, userAtHost;
    if (!XMLConfig::ParseURI(uri, userText, hostText, userAtHost))
        return false;
    user = userText.toUtf8();
    host = hostText.toUtf8();
    return true;
}

// An empty or unparsable URI fails without touching accountError; otherwise accountError takes the
// core's status text. The media port must lie in 1..65525 and differ from the SIP port, else 0 is
// passed: MediaPort 4000 with SIPPort 5060 stays 4000, and 5060 with 5060 becomes 0.
bool SipAgent::addAccount(const QByteArray &uri, const QByteArray &password)
{
    if (uri.isEmpty())
        return false;
    QByteArray user, host;
    if (!parseURI(QString::fromUtf8(uri), user, host))
        return false;
    if (!initialised.load()) {
        accountError = "Error creating PJSUA account: the SIP agent is not started";
        return false;
    }
    const int mediaPort = config.MediaPort;
    const int usedMediaPort =
        (mediaPort >= 1 && mediaPort <= 65525 && mediaPort != config.SIPPort) ? mediaPort : 0;
    const int expires = config.SIPClientReregistration;
    bool ok = false;
    QByteArray status;
    onCore([&](SipCore *c) { ok = c->addAccount(user, host, password, expires, usedMediaPort, status); });
    accountError = status;
    return ok;
}

bool SipAgent::setReregistrationPeriod(int seconds)
{
    bool ok = false;
    onCore([&](SipCore *c) { ok = c->setExpires(seconds); });
    return ok;
}

bool SipAgent::outputDeviceNames(QList<QByteArray> &names)
{
    names.clear();
    onCore([&](SipCore *c) { names = c->deviceNames(true); });
    // An empty list, including when no core runs, is reported as failure.
    return !names.isEmpty();
}

bool SipAgent::inputDeviceNames(QList<QByteArray> &names)
{
    names.clear();
    onCore([&](SipCore *c) { names = c->deviceNames(false); });
    return !names.isEmpty();
}

QByteArray SipAgent::defaultOutputDeviceName()
{
    QByteArray name;
    onCore([&](SipCore *c) { name = c->defaultDeviceName(true); });
    return name;
}

QByteArray SipAgent::defaultInputDeviceName()
{
    QByteArray name;
    onCore([&](SipCore *c) { name = c->defaultDeviceName(false); });
    return name;
}

bool SipAgent::setOutputDevice(const QByteArray &name)
{
    bool ok = false;
    onCore([&](SipCore *c) { ok = c->selectDevice(true, name); });
    return ok;
}

bool SipAgent::setInputDevice(const QByteArray &name)
{
    bool ok = false;
    onCore([&](SipCore *c) { ok = c->selectDevice(false, name); });
    return ok;
}

// Refused before init() or outside 0..100; for example, 101 changes nothing.
bool SipAgent::setOutputVolume(int percent)
{
    if (!initialised.load() || percent < 0 || percent > 100)
        return false;
    sipOutputLevel.store(percent);
    onCore([](SipCore *c) { c->applyLevels(); });
    return true;
}

bool SipAgent::setInputVolume(int percent)
{
    if (!initialised.load() || percent < 0 || percent > 100)
        return false;
    sipInputLevel.store(percent);
    onCore([](SipCore *c) { c->applyLevels(); });
    return true;
}

void SipAgent::startSoundTest(const QByteArray &deviceName)
{
    onCore([&](SipCore *c) { c->startSoundTest(deviceName); });
}

void SipAgent::stopSoundTest()
{
    onCore([](SipCore *c) { c->stopSoundTest(); });
}

int SipAgent::sipPort()
{
    int port = 0;
    onCore([&](SipCore *c) { port = c->sipPort(); });
    return port;
}

int SipAgent::activeCallCount()
{
    int n = 0;
    onCore([&](SipCore *c) { n = c->activeCallCount(); });
    return n;
}

// Finds the local IPv4 address the routing table would use to reach host; only the first resolved
// address is tried. An empty host, a failed lookup or a failed socket gives an empty result.
QByteArray SipAgent::localAddressFor(const QString &host)
{
    if (host.isEmpty())
        return QByteArray();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo *result = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), "9", &hints, &result) != 0 || !result)
        return QByteArray();
    QByteArray address;
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd >= 0) {
        // Connecting a datagram socket sends nothing; it only picks the route and so the source.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        char text[INET_ADDRSTRLEN] = {};
        // The address is taken only if connect, getsockname and inet_ntop all succeed; the socket
        // is closed either way.
        if (::connect(fd, result->ai_addr, result->ai_addrlen) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 &&
            inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            address = text;
        ::close(fd);
    }
    // The lookup's list is freed on every path past a successful getaddrinfo.
    freeaddrinfo(result);
    return address;
}
