// SPDX-License-Identifier: GPL-3.0-or-later
// The event-socket client's connection: connecting and signing in, the event subscription, the
// request queue (one command in flight, each reply handed to its sender's slot), the keep-alive and
// the dead mark, the stall bound, and reconnection. The reader of the byte stream is in
// EventSocketClientReader.cpp, the event type and its JSON decoding in EventSocketClientEvent.cpp.
#include "EventSocketClient.h"

#include <QDebug>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

#include <poll.h>

namespace {

const char subscription[] =
    "event json PRESENCE_IN RELOADXML BACKGROUND_JOB MODULE_LOAD CUSTOM sofia::register "
    "sofia::expire sofia::unregister conference::maintenance alert::notify\n\n";
const char keepAlive[] = "api version\n\n";

QString socketErrorText(int code)
{
    static const char *const texts[] = {
        "connection refused",
        "connection closed by remote host",
        "host not found",
        "socker access error",
        "no resources",
        "operation timed out",
        "datagram too large",
        "network error",
        "address in user",
        "socket address not available",
        "unsupported socket operation",
        "unfinished socket operation",
        "proxy authentication required",
        "SSL handshake failed",
        "proxy connection refused",
        "proxy connection closed",
        "proxy connection timeout",
        "proxy not found",
        "proxy protocol error",
        "operation error (wrong state)",
        "SSL internal error",
        "SSL invalid user data",
        "try again",
    };
    if (code >= 0 && code < int(sizeof(texts) / sizeof(texts[0])))
        return QString::fromLatin1(texts[code]);
    return QStringLiteral("unknown error");
}

} // namespace

QString EventSocketClient::shownValue(const QString &value)
{
    const int shown = 64;
    QString out = value.left(shown);
    for (QChar &c : out)
        if (!c.isPrint())
            c = QLatin1Char('?');
    if (value.size() > shown)
        out += QStringLiteral("…");
    return out;
}

EventSocketClient::EventSocketClient(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<EventSocketClient::Event>("EventSocketClient::Event");
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    qRegisterMetaType<LinkStatus::State>("LinkStatus::State");

    socket = new QTcpSocket(this);
    socket->setReadBufferSize(socketBufferBytes);
    requestTimer = new QTimer(this);
    reconnectTimer = new QTimer(this);
    reloadTimer = new QTimer(this);
    stallTimer = new QTimer(this);
    readTimer = new QTimer(this);
    for (QTimer *t : {requestTimer, reconnectTimer, reloadTimer, stallTimer, readTimer})
        t->setSingleShot(true);
    attemptWatch = new LoopPauseWatch(this);
    replyWatch = new LoopPauseWatch(this);

    connect(this, &EventSocketClient::sigConnect, this, &EventSocketClient::_connect, Qt::QueuedConnection);
    connect(this, &EventSocketClient::sigSendRequest, this, &EventSocketClient::request,
            Qt::QueuedConnection);
    connect(socket, &QTcpSocket::connected, this, &EventSocketClient::_connected);
    connect(socket, &QTcpSocket::hostFound, this, &EventSocketClient::hostFound);
    connect(socket, &QTcpSocket::readyRead, this, &EventSocketClient::readyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &EventSocketClient::socketError);
    connect(requestTimer, &QTimer::timeout, this, &EventSocketClient::reqTimeout);
    connect(reconnectTimer, &QTimer::timeout, this, &EventSocketClient::reconnectTimeout);
    connect(reloadTimer, &QTimer::timeout, this, &EventSocketClient::connected);
    connect(stallTimer, &QTimer::timeout, this, &EventSocketClient::stallTimeout);
    connect(readTimer, &QTimer::timeout, this, &EventSocketClient::readyRead);
}

EventSocketClient::~EventSocketClient()
{
    dropAndReconnect();
    requestTimer->stop();
    reconnectTimer->stop();
    reloadTimer->stop();
    stallTimer->stop();
    // Requests made but not yet taken in are answered too: their queued intake dies with us.
    QList<PendingRequest> notTakenIn;
    {
        QMutexLocker lock(&intakeLock);
        notTakenIn.swap(intake);
    }
    for (const PendingRequest &p : qAsConst(notTakenIn))
        answer(p.receiver, p.slot, QString(), p.context);
}

void EventSocketClient::connectToServer(const QString &host, int port, const QString &password)
{
    emit sigConnect(host, port, password);
}

void EventSocketClient::disconnectFromServer()
{
    endConnection(QStringLiteral("disconnect requested"));
    // A closed link stays closed until the next connectToServer: no reconnection with the old
    // password and no keep-alive or reload on a dead socket.
    reconnectTimer->stop();
    attemptWatch->stop();
    reloadTimer->stop();
    const LinkStatus::State before = link.state();
    link.close();
    tell({}, before);
}

void EventSocketClient::sendRequest(const QString &request)
{
    sendRequest(request, nullptr, "", QVariant());
}

void EventSocketClient::sendRequest(const QString &request, QObject *receiver, const char *slot,
                                    QVariant context)
{
    const QString slotName = QString::fromUtf8(slot ? slot : "");
    if (!isSingleCommand(request)) {
        qCritical() << "ESL2::sendRequest(): refused a text that is not exactly one command:" << request;
        answer(receiver, slotName, QString(), context);
        return;
    }
    if (receiver) {
        const QByteArray signature =
            QMetaObject::normalizedSignature(QByteArray(slot ? slot : "") + "(QString,QVariant)");
        if (receiver->metaObject()->indexOfMethod(signature.constData()) < 0)
            qCritical().noquote() << "ESL2::sendRequest(): no reply slot" << signature << "on"
                                  << receiver->metaObject()->className();
    }
    // The receiver travels guarded beside the signal, so one deleted before the intake is seen as gone.
    // Each queued intake takes the oldest entry, so the order of entries is the order of requests.
    {
        QMutexLocker lock(&intakeLock);
        intake.append(PendingRequest{request, receiver, slotName, context, receiver == nullptr});
    }
    emit sigSendRequest(request, receiver, slotName, context);
}

bool EventSocketClient::isSingleCommand(const QString &request)
{
    if (request.contains(QLatin1Char('\r')) || request.startsWith(QLatin1Char('\n')))
        return false;
    if (!request.endsWith(QLatin1String("\n\n")))
        return false;
    return request.indexOf(QLatin1String("\n\n")) == request.size() - 2;
}

void EventSocketClient::setIntervalsForTesting(int requestMs, int reconnectMs, int reloadMs, int stallMs)
{
    requestTimeout = requestMs;
    reconnectInterval = reconnectMs;
    reloadInterval = reloadMs;
    stallBound = stallMs;
}

void EventSocketClient::answer(QObject *receiver, const QString &slot, const QString &text,
                               const QVariant &context)
{
    if (!receiver)
        return;
    QMetaObject::invokeMethod(receiver, slot.toUtf8().constData(), Qt::QueuedConnection, Q_ARG(QString, text),
                              Q_ARG(QVariant, context));
}

void EventSocketClient::answerAllWaiting()
{
    while (!pendingRequests.isEmpty()) {
        const PendingRequest p = pendingRequests.takeFirst();
        if (p.withoutReceiver)
            lose(p.request, false, p.context);
        else
            answer(p.receiver, p.slot, QString(), p.context);
    }
    if (requestPending && requester)
        answer(requester, requesterSlot, QString(), requesterContext);
    else if (requestPending && inFlightWithoutReceiver)
        lose(currentRequest, true, requesterContext);
    requester = nullptr;
    inFlightWithoutReceiver = false;
}

void EventSocketClient::lose(const QString &request, bool written, const QVariant &context)
{
    const QString command = request.section(QLatin1Char('\n'), 0, 0);
    qWarning().noquote() << "ESL2: a request without a receiver is lost (" +
                                QLatin1String(written ? "written, no reply" : "not written") + "):"
                         << command;
    emit operatorNotice(written ? QStringLiteral("Команда отправлена серверу FreeSwitch, но ответа нет: ") + command
                                : QStringLiteral("Команда не отправлена: нет связи с сервером FreeSwitch: ") +
                                      command);
    emit requestLost(request, written, context);
}

void EventSocketClient::_connect(QString host, int port, QString password)
{
    if (host == this->host && port == this->port && password == this->password && authenticated)
        return;
    this->host = host;
    this->port = port;
    this->password = password;
    const LinkStatus::State before = link.state();
    link.open();
    tell({}, before);
    connectAgain();
}

void EventSocketClient::connectAgain()
{
    dropAndReconnect();
    resetReader();
    socket->connectToHost(host, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void EventSocketClient::hostFound() {}

void EventSocketClient::_connected()
{
    // Requests are small and each waits for its reply: do not hold them back for coalescing.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void EventSocketClient::socketError(QAbstractSocket::SocketError socketError)
{
    if (socketError == QAbstractSocket::TemporaryError)
        return;
    const QString text = socketErrorText(int(socketError));
    qWarning().noquote() << "ESL2::socketError():" << text;
    emit connectError(text);
    dropAndReconnect(text);
}

void EventSocketClient::dropAndReconnect(const QString &cause)
{
    // Told first: the lines of the commands lost with the connection follow the drop's.
    if (!cause.isEmpty())
        reportFailure(cause);
    endConnection(QStringLiteral("reconnect requested"));
    reconnectTimer->start(reconnectInterval);
    attemptWatch->start(reconnectInterval);
    attemptReruns = 0;
}

void EventSocketClient::reportFailure(const QString &cause)
{
    const LinkStatus::State before = link.state();
    tell(link.fail(cause), before);
}

void EventSocketClient::tell(const LinkStatus::Line &line, LinkStatus::State before)
{
    if (line.warning && !line.text.isEmpty())
        emit operatorNotice(line.text);
    else if (!line.text.isEmpty())
        emit operatorInfo(line.text);
    if (link.state() != before)
        emit linkStateChanged(link.state());
}

void EventSocketClient::endConnection(const QString &reason)
{
    ++connectionGeneration;
    if (authenticated) {
        authenticated = false;
        requestTimer->stop();
        emit disconnected(reason);
        answerAllWaiting();
    }
    requestPending = false;
    requester = nullptr;
    inFlightWithoutReceiver = false;
    requestTimer->stop();
    replyWatch->stop();
    stallTimer->stop();
    socket->abort();
    // The dead mark belonged to the connection: the next one starts unmarked, so a server silent
    // there raises it again. A drop is told first, so that the link's warning is up before this one
    // is withdrawn.
    if (connectionDead) {
        connectionDead = false;
        emit connectionIsDead(false);
    }
}

void EventSocketClient::reconnectTimeout()
{
    attemptWatch->stop();
    if (host.isEmpty() || password.isEmpty() || authenticated)
        return;
    // An attempt that has not ended by now hangs (no answer to the connection, no greeting, or no
    // answer to the password): it is a failure like a refused one. Unless the console has not yet
    // taken in what may have ended it: then that is told as what it is, within the next interval.
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        const qint64 pause = attemptWatch->longestPause();
        if (waitRunsAgain(pause, reconnectInterval, inputWaiting(), attemptReruns)) {
            qInfo("ESL2::reconnectTimeout(): the console was held up for %lld ms or the attempt's answer "
                  "waits to be read; it gets another %d ms",
                  pause, reconnectInterval);
            reconnectTimer->start(reconnectInterval);
            attemptWatch->start(reconnectInterval);
            ++attemptReruns;
            return;
        }
        qWarning("ESL2::reconnectTimeout(): not signed in within %d ms, connecting again", reconnectInterval);
        reportFailure(QStringLiteral("нет ответа на подключение"));
    }
    connectAgain();
}

bool EventSocketClient::waitRunsAgain(qint64 longestPauseMs, int intervalMs, bool waiting, int reruns)
{
    if (reruns >= 2)
        return false;
    // With no pause as long as a third of the interval, the loop turned in every third of it: what
    // came in the first third has had two turns (a refusal takes Qt two) before the end.
    return longestPauseMs * 3 >= intervalMs || waiting;
}

bool EventSocketClient::inputWaiting() const
{
    if (socket->bytesAvailable() > 0 || readTimer->isActive())
        return true;
    // Known once connected; Qt offers no look at it that neither waits nor reports a time-out.
    if (socket->state() != QAbstractSocket::ConnectedState || socket->socketDescriptor() < 0)
        return false;
    pollfd waiting{int(socket->socketDescriptor()), POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void EventSocketClient::processMessage()
{
    const quint64 generation = connectionGeneration;
    switch (message.contentType()) {
    case Message::AuthRequest:
        if (password.contains(QLatin1Char('\r')) || password.contains(QLatin1Char('\n'))) {
            // Such a password would end the command early and open another one.
            qCritical("ESL2::processMessage(): the event-socket password holds a line break; not sent");
            emit disconnected(QStringLiteral("Ошибка аутентификации"));
            dropAndReconnect(QStringLiteral("ошибка аутентификации"));
            break;
        }
        send_request(QStringLiteral("auth ") + password + QStringLiteral("\n\n"));
        break;
    case Message::CommandReply:
        if (!requestPending) {
            qWarning("ESL2::processMessage(): unexpected command reply received");
            break;
        }
        requestTimer->stop();
        replyWatch->stop();
        stallTimer->stop();
        inFlightWithoutReceiver = false;
        if (connectionDead) {
            qWarning("ESL connection is alive");
            connectionDead = false;
            // Still in flight while the news is out: a receiver that ends the link gets it answered there.
            emit connectionIsDead(false);
            if (generation != connectionGeneration)
                break;
        }
        requestPending = false;
        if (!authenticated) {
            if (message.replyText() == QLatin1String("+OK accepted")) {
                authenticated = true;
                const LinkStatus::State before = link.state();
                tell(link.signIn(), before);
                emit connected();
                if (generation == connectionGeneration)
                    send_request(QString::fromLatin1(subscription));
            } else {
                emit disconnected(QStringLiteral("Ошибка аутентификации"));
                dropAndReconnect(QStringLiteral("ошибка аутентификации"));
            }
            break;
        }
        {
            QString text = QString::fromUtf8(message.body());
            if (text.isEmpty())
                text = message.replyText();
            if (requester) {
                answer(requester, requesterSlot, text, requesterContext);
                requester = nullptr;
            } else if (text.contains(QLatin1String("-ERR"))) {
                qWarning() << "ESL2:" << currentRequest << "returned error:" << text;
            }
        }
        if (pendingRequests.isEmpty()) {
            requestTimer->start(requestTimeout);
        } else {
            const PendingRequest next = pendingRequests.takeFirst();
            requester = next.receiver;
            requesterSlot = next.slot;
            requesterContext = next.context;
            inFlightWithoutReceiver = next.withoutReceiver;
            send_request(next.request);
        }
        break;
    case Message::RudeRejection:
        emit disconnected(QStringLiteral("Отказ в доступе к FreeSwitch: ") +
                          QString::fromUtf8(message.body()));
        dropAndReconnect(QStringLiteral("отказ в доступе: ") +
                         shownValue(QString::fromUtf8(message.body()).trimmed()));
        break;
    case Message::DisconnectNotice:
        // The server's goodbye before it closes the connection (a client it drops, "exit"): the end is
        // told once, as the close that follows it would be.
        qWarning("ESL2::processMessage(): the server says goodbye, the connection ends");
        {
            const QString closed = socketErrorText(QAbstractSocket::RemoteHostClosedError);
            emit connectError(closed);
            dropAndReconnect(closed);
        }
        break;
    case Message::EventPlain:
        qWarning("ESL2: Plain event format not supported");
        break;
    case Message::EventXml:
        qWarning("ESL2: XML event format not supported");
        break;
    case Message::EventJson:
        processEvent();
        break;
    default:
        qWarning("ESL2::processMessage(): unknown message type");
        break;
    }
    message.clear();
}

void EventSocketClient::processEvent()
{
    Event ev;
    if (!decodeJsonEvent(message.body(), &ev))
        return;
    const QString name = ev.value(QStringLiteral("Event-Name"));
    const QString subclass = ev.value(QStringLiteral("Event-Subclass"));
    const quint64 generation = connectionGeneration;
    emit event(ev);
    if (generation != connectionGeneration)
        return;
    if (name == QLatin1String("PRESENCE_IN")) {
        emit presence(ev);
    } else if (name == QLatin1String("BACKGROUND_JOB")) {
        emit backgroundJob(ev);
    } else if (name == QLatin1String("RELOADXML")) {
        emit connected();
    } else if (name == QLatin1String("MODULE_LOAD")) {
        if (ev.value(QStringLiteral("key")) == QLatin1String("mod_sofia"))
            reloadTimer->start(reloadInterval);
    } else if (name == QLatin1String("CUSTOM")) {
        if (subclass == QLatin1String("sofia::register") || subclass == QLatin1String("sofia::unregister") ||
            subclass == QLatin1String("sofia::expire"))
            emit registeredEvent(ev);
        else if (subclass == QLatin1String("conference::maintenance") ||
                 subclass == QLatin1String("alert::notify"))
            emit conferenceEvent(ev);
    } else {
        qWarning().noquote() << "ESL2: unknown event name:" << name;
    }
}

void EventSocketClient::request(QString r, QObject *obj, QString m, QVariant ctx)
{
    // The signal's receiver is a plain pointer that may be gone by now: the guarded entry that
    // sendRequest queued beside the signal is used instead of the arguments.
    Q_UNUSED(r)
    Q_UNUSED(obj)
    Q_UNUSED(m)
    Q_UNUSED(ctx)
    PendingRequest taken;
    {
        QMutexLocker lock(&intakeLock);
        if (intake.isEmpty()) {
            qCritical("ESL2::request(): request arrived without going through sendRequest; dropped");
            return;
        }
        taken = intake.takeFirst();
    }
    if (!authenticated) {
        if (taken.withoutReceiver)
            lose(taken.request, false, taken.context);
        else
            answer(taken.receiver, taken.slot, QString(), taken.context);
        return;
    }
    if (requestPending) {
        pendingRequests.append(taken);
        return;
    }
    requester = taken.receiver;
    requesterSlot = taken.slot;
    requesterContext = taken.context;
    inFlightWithoutReceiver = taken.withoutReceiver;
    send_request(taken.request);
}

void EventSocketClient::send_request(const QString &text)
{
    if (requestPending) {
        qCritical("ESL2::send_request(): error: another request awaiting for response");
        return;
    }
    currentRequest = text;
    if (text.startsWith(QLatin1String("auth ")))
        qDebug().noquote() << "ESL2: sending request: \"auth **********\\n\\n\"";
    else
        qDebug() << "ESL2: sending request:" << text;
    requestTimer->stop();
    requestPending = true;
    socket->write(text.toUtf8());
    requestTimer->start(requestTimeout);
    replyWatch->start(requestTimeout);
    replyReruns = 0;
}

void EventSocketClient::reqTimeout()
{
    if (!requestPending) {
        if (authenticated)
            send_request(QString::fromLatin1(keepAlive));
        return;
    }
    const qint64 pause = replyWatch->longestPause();
    replyWatch->stop();
    if (!connectionDead && waitRunsAgain(pause, requestTimeout, false, replyReruns)) {
        // A reply that came while the console was held up may not have been read yet.
        qInfo("ESL2::reqTimeout(): the console was held up for %lld ms; the reply gets another %d ms", pause,
              requestTimeout);
        requestTimer->start(requestTimeout);
        replyWatch->start(requestTimeout);
        ++replyReruns;
        return;
    }
    if (!connectionDead) {
        qWarning("ESL connection is dead");
        connectionDead = true;
        emit connectionIsDead(true);
    }
    // A server that keeps the connection open but stopped answering (or whose reply could not be read)
    // would hold every later request behind this one for good: the connection ends after a while.
    if (authenticated && requestPending && !stallTimer->isActive())
        stallTimer->start(stallBound);
}

void EventSocketClient::stallTimeout()
{
    if (!authenticated || !requestPending)
        return;
    // Bytes the console has not read yet may hold the reply behind a flood of events: the server is
    // answering and the console is behind, which a new connection would not mend.
    if (inputWaiting()) {
        stallTimer->start(stallBound);
        return;
    }
    qWarning().noquote() << "ESL2: no reply for" << (requestTimeout + stallBound) / 1000.0
                         << "s, the connection is dropped:" << currentRequest.section(QLatin1Char('\n'), 0, 0);
    dropAndReconnect(QStringLiteral("сервер не отвечает"));
}
