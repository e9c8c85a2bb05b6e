// SPDX-License-Identifier: GPL-3.0-or-later
#include "FreeSwitchStandIn.h"

#include "EventSocketClient.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <sys/socket.h>

namespace {

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// String escaping as the server's JSON printer does it: quotes, backslashes and control characters;
// everything else, Cyrillic included, stays raw UTF-8.
void appendJsonString(QByteArray &out, const QString &text)
{
    // Output is byte by byte over the UTF-8 form, so multi-byte characters pass through unchanged.
    // Bytes of 0x80 and above are negative as char, but the cast below makes them 0x80 or more, so
    // they are never escaped.
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += QByteArray("\\u00") +
                       QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

void appendMember(QByteArray &out, const QString &name, const QVariant &value)
{
    // The object starts out as the single byte "{", so a comma is added only before the second and
    // later members.
    if (out.size() > 1)
        out += ',';
    appendJsonString(out, name);
    out += ':';
    // A string list becomes a JSON array of strings. Every other value is written as its string
    // form, so numbers also come out quoted.
    if (value.userType() == QMetaType::QStringList) {
        out += '[';
        const QStringList items = value.toStringList();
        for (int i = 0; i < items.size(); ++i) {
            if (i)
                out += ',';
            appendJsonString(out, items[i]);
        }
        out += ']';
    } else {
        appendJsonString(out, value.toString());
    }
}

QVariant headerValue(const QVariant &v)
{
    // Variant lists are turned into string lists so that appendMember writes them as arrays rather
    // than as one string.
    if (v.userType() == QMetaType::QStringList || v.userType() == QMetaType::QVariantList)
        return v.toStringList();
    return v.toString();
}

} // namespace

FreeSwitchStandIn::Script &FreeSwitchStandIn::Script::signIn(const QString &password,
                                                             const QByteArray &subscription)
{
    // Builds the login exchange as script steps. It sends the greeting and waits for the exact
    // "auth" line ending in a blank line. It then acknowledges, waits for the caller's
    // subscription bytes verbatim, and confirms the listener. A client that sends anything else
    // fails the Expect step.
    return send(greeting())
        .expect("auth " + password.toUtf8() + "\n\n")
        .send(commandReply(QStringLiteral("+OK accepted")))
        .expect(subscription)
        .send(commandReply(QStringLiteral("+OK event listener enabled json")));
}

QByteArray FreeSwitchStandIn::greeting()
{
    return QByteArrayLiteral("Content-Type: auth/request\n\n");
}

QByteArray FreeSwitchStandIn::commandReply(const QString &replyText,
                                           const QList<QPair<QString, QString>> &extra)
{
    // Extra headers follow Reply-Text in the given order. The final lone newline closes the header
    // block.
    QByteArray out = "Content-Type: command/reply\nReply-Text: " + replyText.toUtf8() + '\n';
    for (const auto &h : extra)
        out += h.first.toUtf8() + ": " + h.second.toUtf8() + '\n';
    return out + '\n';
}

QByteArray FreeSwitchStandIn::apiResponse(const QByteArray &body)
{
    // Content-Length counts the body's bytes, not characters, so UTF-8 bodies are framed
    // correctly.
    return "Content-Type: api/response\nContent-Length: " + QByteArray::number(body.size()) + "\n\n" + body;
}

QByteArray FreeSwitchStandIn::faultyReply(const QByteArray &body, ReplyFault fault)
{
    const QByteArray head = "Content-Type: api/response\nContent-Length: ";
    switch (fault) {
    case ReplyFault::StopMidReply: {
        const QByteArray whole = apiResponse(body);
        // Cuts the well-formed frame in half, headers included. For a 10-byte body the 47-byte
        // frame is cut to its first 23 bytes, which ends inside the header block.
        return whole.left(whole.size() / 2);
    }
    case ReplyFault::ShortLength:
        // Declares half the real length. For example, a 10-byte body is announced as 5, so 5 bytes
        // trail after what the reader takes as the frame's end.
        return head + QByteArray::number(body.size() / 2) + "\n\n" + body;
    case ReplyFault::HugeLength:
        return head + "1048576\n\n" + body;
    case ReplyFault::LineWithoutEnd:
        return QByteArrayLiteral("Content-Type api/response garbage");
    case ReplyFault::OversizeLine:
        // "Reply-Text: " is 12 bytes, so the line is exactly maxHeaderLine + 1 bytes long, one
        // past the client's limit, and it has no newline.
        return "Reply-Text: " + QByteArray(EventSocketClient::maxHeaderLine + 1 - 12, 'x');
    case ReplyFault::OversizeBody:
        return head + "2000000000\n\n" + body;
    }
    return QByteArray();
}

QByteArray FreeSwitchStandIn::eventFrame(const QByteArray &json)
{
    return "Content-Length: " + QByteArray::number(json.size()) + "\nContent-Type: text/event-json\n\n" +
           json;
}

QByteArray FreeSwitchStandIn::rudeRejection()
{
    return QByteArrayLiteral(
        "Content-Type: text/rude-rejection\nContent-Length: 24\n\nAccess Denied, go away.\n");
}

QByteArray FreeSwitchStandIn::disconnectNotice()
{
    return QByteArrayLiteral("Content-Type: text/disconnect-notice\nContent-Length: 67\n\n"
                             "Disconnected, goodbye.\nSee you at ClueCon! http://www.cluecon.com/\n");
}

QByteArray FreeSwitchStandIn::eventJson(const Event &event)
{
    // When the event has a subclass, it is written once, up front, and any Event-Subclass entry in
    // the header lists is dropped so the key does not appear twice.
    const bool hasSubclass = !event.subclass.isEmpty();
    const auto skip = [hasSubclass](const QString &name) {
        return hasSubclass && name == QLatin1String("Event-Subclass");
    };
    // The timestamp is read once so the local, GMT and numeric dates all describe the same
    // instant.
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray out = "{";
    // A listener's copy carries the subclass first.
    if (hasSubclass)
        appendMember(out, QStringLiteral("Event-Subclass"), event.subclass);
    for (const auto &h : event.leading)
        if (!skip(h.first))
            appendMember(out, h.first, headerValue(h.second));
    const QList<QPair<QString, QString>> core = {
        {QStringLiteral("Event-Name"), event.name},
        {QStringLiteral("Core-UUID"), coreUuid},
        {QStringLiteral("FreeSWITCH-Hostname"), QStringLiteral("standin")},
        {QStringLiteral("FreeSWITCH-Switchname"), QStringLiteral("standin")},
        {QStringLiteral("FreeSWITCH-IPv4"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("FreeSWITCH-IPv6"), QStringLiteral("::1")},
        {QStringLiteral("Event-Date-Local"), now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
        {QStringLiteral("Event-Date-GMT"),
         now.toUTC().toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))},
        {QStringLiteral("Event-Date-Timestamp"), QString::number(now.toMSecsSinceEpoch() * 1000)},
        {QStringLiteral("Event-Calling-File"), QStringLiteral("standin.c")},
        {QStringLiteral("Event-Calling-Function"), QStringLiteral("standin_fire")},
        {QStringLiteral("Event-Calling-Line-Number"), QStringLiteral("1")},
        {QStringLiteral("Event-Sequence"), QString::number(++sequence)},
    };
    for (const auto &h : core)
        appendMember(out, h.first, h.second);
    for (const auto &h : event.headers)
        if (!skip(h.first))
            appendMember(out, h.first, headerValue(h.second));
    // A body adds a Content-Length member holding the body's byte count, plus a "_body" member.
    // Both come after all headers.
    if (!event.body.isEmpty()) {
        appendMember(out, QStringLiteral("Content-Length"), QString::number(event.body.size()));
        appendMember(out, QStringLiteral("_body"), QString::fromUtf8(event.body));
    }
    return out + '}';
}

FreeSwitchStandIn::FreeSwitchStandIn(QObject *parent)
    : QObject(parent), server(new QTcpServer(this)), coreUuid(newUuid())
{
    // Two API commands answer by default: a fixed version line, and a fresh UUID from create_uuid.
    // Either can be replaced or removed with the handler setters.
    connect(server, &QTcpServer::newConnection, this, &FreeSwitchStandIn::onNewConnection);
    setApiHandler(QStringLiteral("version"), [](const QString &) {
        return QByteArrayLiteral("FreeSWITCH Version 1.10.12-release~64bit (-release 64bit)\n");
    });
    setApiHandler(QStringLiteral("create_uuid"), [](const QString &) { return newUuid().toUtf8(); });
}

FreeSwitchStandIn::~FreeSwitchStandIn()
{
    for (Session *s : qAsConst(sessions)) {
        // The socket's signals are disconnected from this object first, so that abort() cannot
        // trigger removeSession on a session being deleted in this same loop.
        s->socket->disconnect(this);
        s->socket->abort();
        delete s;
    }
    sessions.clear();
}

bool FreeSwitchStandIn::listen(quint16 port)
{
    if (!server->listen(QHostAddress::LocalHost, port))
        return false;
    // The port is saved so that port() still reports it after shutDown closes the server. This
    // lets a test listen again on the same port.
    lastPort = server->serverPort();
    return true;
}

quint16 FreeSwitchStandIn::port() const
{
    return server->isListening() ? server->serverPort() : lastPort;
}

void FreeSwitchStandIn::shutDown()
{
    server->close();
    // Events sent after a shutDown carry a different Core-UUID from those sent before it.
    coreUuid = newUuid();
    // keys() is a copy, and each session is looked up again, because enqueueing a Close can remove
    // an entry from the map during the loop.
    for (QTcpSocket *socket : sessions.keys()) {
        // Closing one may end its session at once.
        if (Session *s = sessions.value(socket))
            enqueue(s, Out::Close);
    }
}

void FreeSwitchStandIn::setApiHandler(const QString &command, ApiHandler handler)
{
    apiHandlers.insert(command, std::move(handler));
}

void FreeSwitchStandIn::removeApiHandler(const QString &command)
{
    apiHandlers.remove(command);
}

void FreeSwitchStandIn::setBackgroundHandler(const QString &command, BackgroundHandler handler)
{
    backgroundHandlers.insert(command, std::move(handler));
}

void FreeSwitchStandIn::setCommandDenied(const QString &command, bool denied)
{
    if (denied)
        deniedCommands.insert(command);
    else
        deniedCommands.remove(command);
}

void FreeSwitchStandIn::setWriteSplit(int chunkBytes, int pauseMs)
{
    splitBytes = chunkBytes;
    splitPause = pauseMs;
}

void FreeSwitchStandIn::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several
    // clients.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *s = new Session;
        s->socket = socket;
        sessions.insert(socket, s);
        // The lambdas capture the socket and look the session up each time. The Session may
        // already be deleted when the signal fires.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (Session *s = sessions.value(socket))
                onReadyRead(s);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { removeSession(socket); });
        emit clientConnected();
        // In rejection mode the client gets the rejection and the disconnect notice, then is
        // closed. It never sees a greeting or a script.
        if (rejectConnections) {
            enqueue(s, Out::Write, rudeRejection());
            enqueue(s, Out::Write, disconnectNotice());
            enqueue(s, Out::Close);
            continue;
        }
        // Queued scripts are taken first in, first out, one per new connection. Later connections
        // fall back to the built-in command handling.
        if (!scripts.isEmpty()) {
            s->scripted = true;
            s->script = scripts.takeFirst().steps;
            runScript(s);
            continue;
        }
        enqueue(s, Out::Write, greeting());
        // The timer is parented to the socket, so it is dropped if the socket goes away first. It
        // closes a client that has sent no complete command in time. It only acts if the session
        // is not already closing.
        QTimer::singleShot(firstCommandTimeout, socket, [this, socket] {
            Session *s = sessions.value(socket);
            if (s && !s->gotCommand && !s->closing) {
                s->closing = true;
                enqueue(s, Out::Write, disconnectNotice());
                enqueue(s, Out::Close);
            }
        });
    }
}

void FreeSwitchStandIn::removeSession(QTcpSocket *socket)
{
    // The socket is deleted later because this runs from its own disconnected signal.
    delete sessions.take(socket);
    socket->deleteLater();
    emit clientDisconnected();
}

void FreeSwitchStandIn::onReadyRead(Session *s)
{
    // Input is always buffered, even while closing or frozen, so that thaw() can process what
    // arrived in the meantime.
    s->inbox += s->socket->readAll();
    if (s->closing || frozen)
        return;
    if (s->scripted)
        runScript(s);
    else
        handleCommands(s);
}

void FreeSwitchStandIn::runScript(Session *s)
{
    QTcpSocket *socket = s->socket;
    // Runs steps until one must wait for input or a timer, until the session closes, or until the
    // server freezes. A later readyRead, timer or thaw resumes it.
    while (s->scripted && !s->scriptWaiting && !s->closing && !frozen) {
        if (s->script.isEmpty()) {
            // A finished script leaves the session authenticated and subscribed to all events.
            // From then on it behaves like a normal signed-in client.
            s->scripted = false;
            s->authenticated = true;
            s->allEvents = true;
            s->gotCommand = true;
            emit scriptFinished();
            // Bytes that arrived after the last Expect are handled as commands at once, unless
            // finishing the script ended the session.
            if (sessions.value(socket) == s && !s->inbox.isEmpty())
                handleCommands(s);
            return;
        }
        // The step is copied because removeFirst in the cases below would destroy a referenced
        // element.
        const Script::Step step = s->script.first();
        switch (step.kind) {
        case Script::Step::Send:
            s->script.removeFirst();
            enqueue(s, Out::Write, step.bytes);
            break;
        case Script::Step::Expect: {
            // Only the bytes received so far are compared, so an Expect can match across several
            // reads. For example, expecting "auth pw\n\n" (9 bytes) with "auth" in the inbox gives
            // n = 4: they match, and the loop waits for more.
            const int n = qMin(step.bytes.size(), s->inbox.size());
            if (s->inbox.left(n) != step.bytes.left(n)) {
                // On a mismatch, both sides are recorded percent-encoded, leaving space, colon,
                // slash and star readable. The connection is then closed.
                failures.append(QStringLiteral("expected \"%1\", received \"%2\"")
                                    .arg(QString::fromUtf8(step.bytes.toPercentEncoding(" :/*")),
                                         QString::fromUtf8(s->inbox.toPercentEncoding(" :/*"))));
                s->closing = true;
                enqueue(s, Out::Close);
                return;
            }
            if (n < step.bytes.size())
                return; // the rest has not arrived yet
            s->inbox.remove(0, n);
            s->script.removeFirst();
            break;
        }
        case Script::Step::Wait:
            s->script.removeFirst();
            s->scriptWaiting = true;
            // The timer is parented to the socket, and the session is looked up again when it
            // fires, so a connection that ends during the wait simply drops it.
            QTimer::singleShot(step.ms, socket, [this, socket] {
                if (Session *s = sessions.value(socket)) {
                    s->scriptWaiting = false;
                    runScript(s);
                }
            });
            return;
        case Script::Step::Close:
        case Script::Step::Reset:
            // Close and Reset discard any steps left over. Reset ends the connection with an abort
            // instead of an orderly close.
            s->script.clear();
            s->closing = true;
            emit scriptFinished();
            enqueue(s, step.kind == Script::Step::Close ? Out::Close : Out::Reset);
            return;
        }
    }
}

void FreeSwitchStandIn::handleCommands(Session *s)
{
    QTcpSocket *socket = s->socket;
    // Parses one command per pass and repeats while whole commands remain. The session is
    // re-checked each time, because handling a command can end it.
    while (sessions.value(socket) == s && !s->closing) {
        QByteArray &in = s->inbox;
        int start = 0;
        // Blank lines between commands are skipped, so a stray CR or LF does not count as an empty
        // command.
        while (start < in.size() && (in[start] == '\r' || in[start] == '\n'))
            ++start;
        in.remove(0, start);
        QStringList lines;
        int pos = 0;
        bool complete = false;
        for (;;) {
            const int lf = in.indexOf('\n', pos);
            if (lf < 0)
                break;
            QByteArray line = in.mid(pos, lf - pos);
            pos = lf + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            // An empty line ends the header block. Without one, the command is incomplete and
            // nothing is consumed yet.
            if (line.isEmpty()) {
                complete = true;
                break;
            }
            lines.append(QString::fromUtf8(line));
        }
        if (!complete)
            return;
        QList<QPair<QString, QString>> headers;
        int contentLength = 0;
        // The first line is the command itself; the rest are headers. A line without a colon
        // becomes a header with an empty value.
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(QLatin1Char(':'));
            const QString name = colon < 0 ? lines[i] : lines[i].left(colon);
            const QString value = colon < 0 ? QString() : lines[i].mid(colon + 1).trimmed();
            if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0)
                contentLength = qMax(0, value.toInt());
            headers.append(qMakePair(name, value));
        }
        // Waits until the whole body has arrived. For "sendevent\nContent-Length: 5\n\nhello", pos
        // is 29 and all 34 bytes must be present.
        if (in.size() < pos + contentLength)
            return;
        const QByteArray raw = in.left(pos + contentLength);
        in.remove(0, pos + contentLength);
        s->gotCommand = true;
        commands.append(raw);
        // Listeners of commandReceived may end the session, so it is checked again before the
        // command is answered.
        emit commandReceived(raw);
        if (sessions.value(socket) != s)
            return;
        if (contentLength > 0)
            headers.append(qMakePair(QStringLiteral("_body"), QString::fromUtf8(raw.right(contentLength))));
        handleCommand(s, lines.value(0), headers);
    }
}

QByteArray FreeSwitchStandIn::runApi(const QString &command, const QString &args)
{
    const auto it = apiHandlers.constFind(command);
    if (it == apiHandlers.constEnd())
        return "-ERR " + command.toUtf8() + " Command not found!\n";
    const QByteArray out = (*it)(args);
    return out.isEmpty() ? QByteArrayLiteral("-ERR no reply\n") : out;
}

void FreeSwitchStandIn::handleCommand(Session *s, const QString &firstLine,
                                      const QList<QPair<QString, QString>> &headers)
{
    // Splits at the first space only. For example, "status foo bar" gives ("status", "foo bar"),
    // and "status" gives ("status", "").
    const auto split = [](const QString &text) {
        const int space = text.indexOf(QLatin1Char(' '));
        return space < 0 ? qMakePair(text, QString()) : qMakePair(text.left(space), text.mid(space + 1));
    };
    // Before authentication only "auth <password>" is accepted. A wrong password earns an error
    // and the disconnect notice, then the connection is closed.
    if (!s->authenticated) {
        if (firstLine.startsWith(QLatin1String("auth "))) {
            if (firstLine.mid(5) == serverPassword) {
                s->authenticated = true;
                reply(s, commandReply(QStringLiteral("+OK accepted")));
            } else {
                s->closing = true;
                reply(s, commandReply(QStringLiteral("-ERR invalid")) + disconnectNotice(), true);
            }
        } else {
            reply(s, commandReply(QStringLiteral("-ERR command not found")));
        }
        return;
    }
    const bool api = firstLine.startsWith(QLatin1String("api "));
    // Denial is checked on the command word for both api and bgapi, before any handler runs.
    if ((api || firstLine.startsWith(QLatin1String("bgapi "))) &&
        deniedCommands.contains(split(firstLine.mid(api ? 4 : 6)).first)) {
        reply(s, commandReply(QStringLiteral("-ERR permission denied")));
    } else if (api) {
        const auto cmd = split(firstLine.mid(4));
        const QByteArray body = runApi(cmd.first, cmd.second);
        // A reply fault applies once: take() removes it, so the next call with the same command is
        // answered normally.
        if (replyFaults.contains(cmd.first))
            reply(s, faultyReply(body, replyFaults.take(cmd.first)));
        else
            reply(s, apiResponse(body));
    } else if (firstLine.startsWith(QLatin1String("bgapi "))) {
        const auto cmd = split(firstLine.mid(6));
        const QString job = newUuid();
        // The job UUID is returned both in Reply-Text and as a Job-UUID header.
        reply(s, commandReply(QStringLiteral("+OK Job-UUID: ") + job, {{QStringLiteral("Job-UUID"), job}}));
        const BackgroundHandler handler = backgroundHandlers.value(cmd.first);
        // The zero-delay timer runs the job after this command has been handled. Without a
        // background handler, the matching API handler's output is sent as a BACKGROUND_JOB event.
        QTimer::singleShot(0, this, [this, handler, job, cmd] {
            if (handler)
                handler(job, cmd.second);
            else
                pushBackgroundJob(job, cmd.first, cmd.second, runApi(cmd.first, cmd.second));
        });
    } else if (firstLine.startsWith(QLatin1String("event "))) {
        // For "event json CHANNEL_CREATE", the format is "json" and the event list is
        // ["CHANNEL_CREATE"]. The confirmation echoes the format word.
        QStringList words = firstLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString format = words.value(1);
        subscribe(s, words.mid(2));
        reply(s, commandReply(QStringLiteral("+OK event listener enabled ") + format));
    } else if (firstLine == QLatin1String("sendevent") || firstLine.startsWith(QLatin1String("sendevent "))) {
        relaySendEvent(s, firstLine, headers);
    } else if (firstLine == QLatin1String("exit")) {
        s->closing = true;
        reply(s, commandReply(QStringLiteral("+OK bye")) + disconnectNotice(), true);
    } else {
        reply(s, commandReply(QStringLiteral("-ERR command not found")));
    }
}

void FreeSwitchStandIn::subscribe(Session *s, const QStringList &words)
{
    bool custom = false;
    // Every word after CUSTOM is taken as a subclass. Every word, including ALL and CUSTOM, is
    // also added to the event names. Subscriptions only accumulate.
    for (const QString &w : words) {
        if (custom)
            s->subclasses.insert(w);
        else if (w == QLatin1String("ALL"))
            s->allEvents = true;
        else if (w == QLatin1String("CUSTOM"))
            custom = true;
        s->events.insert(w);
    }
}

void FreeSwitchStandIn::relaySendEvent(Session *s, const QString &firstLine,
                                       const QList<QPair<QString, QString>> &headers)
{
    // The type comes only from the word after "sendevent"; a bare (or unknown) one stays CUSTOM.
    const QString typeName = firstLine.section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty);
    static const QRegularExpression eventName(QStringLiteral("^[A-Z][A-Z_]*$"));
    Event ev;
    // For example, "sendevent HEARTBEAT" keeps HEARTBEAT, while "sendevent foo" or a bare
    // "sendevent" becomes CUSTOM.
    ev.name = eventName.match(typeName).hasMatch() ? typeName : QStringLiteral("CUSTOM");
    // The full command line goes first as a "Command" header, ahead of the client's headers, which
    // keep their order.
    ev.leading.append(qMakePair(QStringLiteral("Command"), QVariant(firstLine)));
    QString uniqueId;
    for (const auto &h : headers) {
        if (h.first == QLatin1String("_body")) {
            ev.body = h.second.toUtf8();
            continue;
        }
        if (h.first.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0)
            continue;
        if (h.first.compare(QLatin1String("unique-id"), Qt::CaseInsensitive) == 0)
            uniqueId = h.second;
        // A subclass is taken only when the command literally named CUSTOM, not when CUSTOM was
        // chosen because the type was missing or invalid.
        if (typeName == QLatin1String("CUSTOM") && h.first == QLatin1String("Event-Subclass"))
            ev.subclass = h.second;
        if (!h.second.isEmpty()) // a header with an empty value is never stored
            ev.leading.append(qMakePair(h.first, QVariant(h.second)));
    }
    const QString uuid = newUuid();
    ev.leading.append(qMakePair(QStringLiteral("Event-UUID"), QVariant(uuid)));
    // The sender's +OK reply is queued before the event itself is pushed.
    reply(s, commandReply(QStringLiteral("+OK ") + uuid));
    // An event whose unique-id names a live call is collected in callEvents instead of being sent
    // to listeners.
    if (liveCalls.contains(uniqueId))
        callEvents.append(eventJson(ev));
    else
        pushEvent(ev);
}

void FreeSwitchStandIn::pushBackgroundJob(const QString &jobUuid, const QString &command, const QString &args,
                                          const QByteArray &output)
{
    Event ev;
    ev.name = QStringLiteral("BACKGROUND_JOB");
    ev.add(QStringLiteral("Job-UUID"), jobUuid).add(QStringLiteral("Job-Command"), command);
    if (!args.isEmpty())
        ev.add(QStringLiteral("Job-Command-Arg"), args);
    ev.body = output;
    pushEvent(ev);
}

bool FreeSwitchStandIn::wants(const Session *s, const Event &event) const
{
    // Unauthenticated, scripted and closing sessions receive no events, whatever they subscribed
    // to.
    if (!s->authenticated || s->scripted || s->closing)
        return false;
    if (s->allEvents)
        return true;
    if (!s->events.contains(event.name))
        return false;
    // A CUSTOM event without subclass passes every subclass filter.
    return event.name != QLatin1String("CUSTOM") || event.subclass.isEmpty() ||
           s->subclasses.contains(event.subclass);
}

void FreeSwitchStandIn::pushEvent(const Event &event)
{
    // The frame is built only when the first interested session is found. This means an event
    // nobody wants does not advance the sequence counter, and all recipients get identical bytes.
    QByteArray frame;
    // A write may find its client gone and end that session on the way.
    for (QTcpSocket *socket : sessions.keys()) {
        Session *s = sessions.value(socket);
        if (!s || !wants(s, event))
            continue;
        if (frame.isEmpty())
            frame = eventFrame(eventJson(event));
        if (withholdEvents) {
            // A withheld event captures the socket and looks the session up again on release, so
            // an event for a vanished client is dropped.
            s->withheld.append([this, socket, frame] {
                if (Session *s = sessions.value(socket))
                    enqueue(s, Out::Write, frame);
            });
        } else {
            enqueue(s, Out::Write, frame);
        }
    }
}

void FreeSwitchStandIn::pushEvent(const QVariantMap &fields)
{
    Event ev;
    // QVariantMap iterates in key order, so ordinary headers come out sorted by name after the
    // core headers.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        if (it.key() == QLatin1String("Event-Name"))
            ev.name = it.value().toString();
        else if (it.key() == QLatin1String("Event-Subclass"))
            ev.subclass = it.value().toString();
        else if (it.key() == QLatin1String("_body"))
            ev.body = it.value().toString().toUtf8();
        else
            ev.headers.append(qMakePair(it.key(), headerValue(it.value())));
    }
    pushEvent(ev);
}

void FreeSwitchStandIn::pushEvent(const QJsonObject &fields)
{
    pushEvent(fields.toVariantMap());
}

qint64 FreeSwitchStandIn::bytesToWrite() const
{
    qint64 total = 0;
    for (const Session *s : qAsConst(sessions)) {
        // Counts both the socket's unsent buffer and queued items not yet handed to the socket.
        // Close and Reset items add nothing.
        total += s->socket->bytesToWrite();
        for (const Out &o : s->out)
            total += o.bytes.size();
    }
    return total;
}

void FreeSwitchStandIn::writeRaw(const QByteArray &bytes)
{
    // Raw bytes go to every session, including ones that are not signed in or are running a
    // script.
    for (QTcpSocket *socket : sessions.keys())
        if (Session *s = sessions.value(socket))
            enqueue(s, Out::Write, bytes);
}

void FreeSwitchStandIn::reply(Session *s, const QByteArray &bytes, bool closeAfter)
{
    QTcpSocket *socket = s->socket;
    // The closure captures the socket rather than the Session, because the session may be deleted
    // before a withheld or delayed reply is sent.
    const auto send = [this, socket, bytes, closeAfter] {
        if (Session *s = sessions.value(socket)) {
            enqueue(s, Out::Write, bytes);
            if (closeAfter)
                enqueue(s, Out::Close);
        }
    };
    // Withholding takes precedence over the delay, and the delay over sending at once.
    if (withholdReplies)
        s->withheld.append(send);
    else if (replyDelay > 0)
        QTimer::singleShot(replyDelay, socket, send);
    else
        send();
}

void FreeSwitchStandIn::releaseWithheld()
{
    QList<std::function<void()>> all;
    // All queues are emptied before any closure runs, because running one can end sessions or
    // withhold new items. Items withheld during the release wait for the next call.
    for (Session *s : qAsConst(sessions))
        all += std::exchange(s->withheld, {});
    for (const auto &send : all)
        send();
}

void FreeSwitchStandIn::resetConnections()
{
    for (QTcpSocket *socket : sessions.keys()) {
        Session *s = sessions.value(socket);
        if (!s)
            continue;
        // Pending output is dropped so that the reset happens at once rather than after queued
        // writes.
        s->out.clear();
        enqueue(s, Out::Reset);
    }
}

void FreeSwitchStandIn::freeze()
{
    frozen = true;
    // While frozen, nothing is written and no input is processed. New connections also wait in the
    // backlog.
    server->pauseAccepting();
}

void FreeSwitchStandIn::thaw()
{
    frozen = false;
    // Sessions may end on the way: each is looked up again.
    for (QTcpSocket *socket : sessions.keys()) {
        // Output queued while frozen is flushed first, then input buffered while frozen is
        // processed.
        if (Session *s = sessions.value(socket))
            pump(s);
        Session *s = sessions.value(socket);
        if (!s || s->closing)
            continue;
        if (s->scripted)
            runScript(s);
        else
            handleCommands(s);
    }
    server->resumeAccepting();
}

void FreeSwitchStandIn::dismissClients()
{
    for (QTcpSocket *socket : sessions.keys()) {
        Session *s = sessions.value(socket);
        if (!s || s->closing)
            continue;
        // Marking the session closing first means no further commands or events are handled before
        // the Close.
        s->closing = true;
        enqueue(s, Out::Write, disconnectNotice());
        // Writing may find the client gone and end the session on the way.
        if ((s = sessions.value(socket)))
            enqueue(s, Out::Close);
    }
}

void FreeSwitchStandIn::enqueue(Session *s, Out::Kind kind, const QByteArray &bytes)
{
    // Items are written strictly in the order they were queued. A Close or Reset takes effect only
    // after the writes queued ahead of it.
    s->out.append(Out{kind, bytes});
    pump(s);
}

void FreeSwitchStandIn::pump(Session *s)
{
    if (frozen)
        return;
    QTcpSocket *socket = s->socket;
    while (!s->writerBusy && !s->out.isEmpty()) {
        Out &o = s->out.first();
        // A Close drops anything queued after it. Qt still sends bytes already handed to the
        // socket before it disconnects.
        if (o.kind == Out::Close) {
            s->out.clear();
            s->closing = true;
            socket->disconnectFromHost(); // may remove the session at once
            return;
        }
        if (o.kind == Out::Reset) {
            s->out.clear();
            s->closing = true;
            // A linger timeout of zero makes closing the descriptor send a reset instead of the
            // usual orderly shutdown.
            const struct linger hard = {1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            socket->abort(); // may remove the session at once
            return;
        }
        QByteArray piece;
        // With splitting on, a frame is sent in pieces. For example, splitBytes 10 turns a 25-byte
        // frame into pieces of 10, 10 and 5.
        if (splitBytes > 0 && o.bytes.size() > splitBytes) {
            piece = o.bytes.left(splitBytes);
            o.bytes.remove(0, splitBytes);
        } else {
            piece = o.bytes;
            s->out.removeFirst();
        }
        socket->write(piece);
        socket->flush();
        if (sessions.value(socket) != s)
            return; // the client was gone: the write ended its session
        // The pause follows every write while splitting is on, including the last piece of an item
        // and items no larger than a piece.
        if (splitBytes > 0) {
            // Pause so the client sees each piece in a read of its own.
            s->writerBusy = true;
            QTimer::singleShot(splitPause, socket, [this, socket] {
                if (Session *s = sessions.value(socket)) {
                    s->writerBusy = false;
                    pump(s);
                }
            });
            return;
        }
    }
}
