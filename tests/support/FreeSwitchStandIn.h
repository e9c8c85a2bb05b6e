// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// A stand-in for the telephony server's event socket on 127.0.0.1, speaking its wire format byte for
// byte: greeting, password check, api/bgapi/sendevent/event commands answered by handlers, JSON events
// pushed to subscribed clients, and scripted sessions for exact exchanges. Faults of a real network
// are available on demand: split writes, delayed or withheld replies and events, resets.
class FreeSwitchStandIn : public QObject
{
    Q_OBJECT
public:
    // Output of "api <command> <args>"; the returned bytes are the reply body as the server prints it.
    using ApiHandler = std::function<QByteArray(const QString &args)>;
    // Runs a "bgapi <command> <args>" job; it answers later with pushBackgroundJob(jobUuid, ...).
    using BackgroundHandler = std::function<void(const QString &jobUuid, const QString &args)>;

    // One event as the server fires it. Header values are QString, or QStringList for a header with
    // several values (written as a JSON array).
    struct Event
    {
        QString name;                            // Event-Name
        QString subclass;                        // Event-Subclass of a CUSTOM event
        QList<QPair<QString, QVariant>> leading; // headers before the core ones (sendevent's)
        QList<QPair<QString, QVariant>> headers; // the module's own headers, after the core ones
        QByteArray body;                         // "_body" (with "Content-Length") when not empty

        Event &add(const QString &header, const QVariant &value)
        {
            headers.append(qMakePair(header, value));
            return *this;
        }
    };

    // An exact exchange for one connection: bytes to send, bytes expected from the client (checked
    // byte for byte), pauses, and the end of the connection.
    class Script
    {
    public:
        struct Step
        {
            enum Kind
            {
                Send,
                Expect,
                Wait,
                Close,
                Reset
            } kind;
            QByteArray bytes;
            int ms = 0;
        };
        Script &send(const QByteArray &bytes) { return add({Step::Send, bytes, 0}); }
        Script &expect(const QByteArray &bytes) { return add({Step::Expect, bytes, 0}); }
        Script &wait(int ms) { return add({Step::Wait, {}, ms}); }
        Script &close() { return add({Step::Close, {}, 0}); }
        Script &reset() { return add({Step::Reset, {}, 0}); }
        // Greeting, the "auth" command, its acceptance, the subscription and its acceptance.
        Script &signIn(const QString &password, const QByteArray &subscription);
        QList<Step> steps;

    private:
        Script &add(const Step &step)
        {
            steps.append(step);
            return *this;
        }
    };

    // Exact wire forms of the server's messages.
    static QByteArray greeting();
    static QByteArray commandReply(const QString &replyText,
                                   const QList<QPair<QString, QString>> &extra = {});
    static QByteArray apiResponse(const QByteArray &body);
    static QByteArray eventFrame(const QByteArray &json);
    static QByteArray rudeRejection();
    static QByteArray disconnectNotice();
    // The JSON text of an event as one listener receives it.
    QByteArray eventJson(const Event &event);

    explicit FreeSwitchStandIn(QObject *parent = nullptr);
    ~FreeSwitchStandIn() override;

    bool listen(quint16 port = 0);
    // The port listened on, or last listened on while the server is shut down.
    quint16 port() const;
    // The server stops as a real one does: every connection is closed plainly (no disconnect notice)
    // once what is pending has been written, and the port refuses connections until listen(port())
    // starts the next server process (with a core of its own).
    void shutDown();

    void setPassword(const QString &password) { serverPassword = password; }
    QString password() const { return serverPassword; }
    // Refuse every new connection as an address the access list does not allow.
    void setRejectConnections(bool reject) { rejectConnections = reject; }
    // How long a client may take before its first command (25 s on the real server).
    void setFirstCommandTimeout(int ms) { firstCommandTimeout = ms; }

    // "api create_uuid" (a fresh call identifier, printed bare) and "api version" are always there.
    void setApiHandler(const QString &command, ApiHandler handler);
    void removeApiHandler(const QString &command);
    void setBackgroundHandler(const QString &command, BackgroundHandler handler);
    // "api" and "bgapi" of this command are refused with "-ERR permission denied", as for a user of
    // the event socket whose allowed commands do not include it.
    void setCommandDenied(const QString &command, bool denied);
    void pushBackgroundJob(const QString &jobUuid, const QString &command, const QString &args,
                           const QByteArray &output);

    // How the next reply to one api command goes wrong, as an overloaded or broken server's would.
    enum class ReplyFault
    {
        StopMidReply,   // the first half of the reply is written, then nothing more
        ShortLength,    // "Content-Length" counts half of the body; the whole body is written
        HugeLength,     // "Content-Length" of a megabyte before the short body
        LineWithoutEnd, // a garbage line with no line feed instead of the reply
        OversizeLine,   // a header line one byte longer than the client takes, with no line feed
        OversizeBody    // "Content-Length: 2000000000" before the short body
    };
    // The reply to the next "api <command>" (only the next) goes wrong this way; the connection stays.
    void setReplyFault(const QString &command, ReplyFault fault) { replyFaults.insert(command, fault); }
    // The bytes of a reply gone wrong this way.
    static QByteArray faultyReply(const QByteArray &body, ReplyFault fault);

    // Replies to commands: sent after a delay, or kept back until releaseWithheld().
    void setReplyDelay(int ms) { replyDelay = ms; }
    void setWithholdReplies(bool withhold) { withholdReplies = withhold; }
    // Events kept back as well, in order with the replies, until releaseWithheld(): the server's
    // events may reach a client after the replies that follow them.
    void setWithholdEvents(bool withhold) { withholdEvents = withhold; }
    void releaseWithheld();
    // Everything written afterwards goes out in pieces of this many bytes with a pause between them.
    void setWriteSplit(int chunkBytes, int pauseMs = 5);

    // The next connection runs this script instead of the normal greeting and sign-in; when the
    // script ends with the connection open, the session goes on signed in and subscribed to all.
    void addScript(const Script &script) { scripts.append(script); }
    QStringList scriptFailures() const { return failures; }

    // Fire an event to every client whose subscription takes it.
    void pushEvent(const Event &event);
    // The same from a map or JSON object: "Event-Name", "Event-Subclass" and "_body" are taken out,
    // every other member becomes a module header (a list becomes an array).
    void pushEvent(const QVariantMap &fields);
    void pushEvent(const QJsonObject &fields);
    // Bytes written as they are to every connected client.
    void writeRaw(const QByteArray &bytes);

    // "unique-id" of a live call: a sendevent naming it goes into that call instead of being fired.
    void addLiveCall(const QString &uuid) { liveCalls.insert(uuid); }
    QList<QByteArray> eventsSentToCalls() const { return callEvents; }

    // A TCP reset of every connection.
    void resetConnections();
    // The server process stops and goes on again, as under kill -STOP and kill -CONT: while frozen it
    // answers, writes and accepts nothing (the system still completes new connections and keeps
    // what clients write); thawed, it takes up everything that waited, in order.
    void freeze();
    void thaw();
    bool isFrozen() const { return frozen; }
    // Every session ends as the server ends one it drops (a client more than 500 events behind):
    // what is pending is written, then the goodbye notice, then a close.
    void dismissClients();

    int connectionCount() const { return sessions.size(); }
    // Bytes written to the clients that their connections have not passed to the kernel yet.
    qint64 bytesToWrite() const;
    // Every complete command received, as its raw bytes including the terminating blank line.
    QList<QByteArray> receivedCommands() const { return commands; }
    void clearReceivedCommands() { commands.clear(); }

signals:
    void clientConnected();
    void clientDisconnected();
    void commandReceived(const QByteArray &command);
    void scriptFinished();

private:
    struct Out
    {
        enum Kind
        {
            Write,
            Close,
            Reset
        } kind;
        QByteArray bytes;
    };
    struct Session
    {
        QTcpSocket *socket = nullptr;
        QByteArray inbox;
        bool authenticated = false;
        bool gotCommand = false;
        bool allEvents = false;
        QSet<QString> events;
        QSet<QString> subclasses;
        QList<Script::Step> script;
        bool scripted = false;
        bool scriptWaiting = false;
        QList<Out> out;
        bool writerBusy = false;
        QList<std::function<void()>> withheld;
        bool closing = false;
    };

    void onNewConnection();
    void onReadyRead(Session *s);
    void runScript(Session *s);
    void handleCommands(Session *s);
    void handleCommand(Session *s, const QString &firstLine, const QList<QPair<QString, QString>> &headers);
    void reply(Session *s, const QByteArray &bytes, bool closeAfter = false);
    void enqueue(Session *s, Out::Kind kind, const QByteArray &bytes = {});
    void pump(Session *s);
    bool wants(const Session *s, const Event &event) const;
    void subscribe(Session *s, const QStringList &words);
    void relaySendEvent(Session *s, const QString &firstLine, const QList<QPair<QString, QString>> &headers);
    void removeSession(QTcpSocket *socket);
    QByteArray runApi(const QString &command, const QString &args);

    QTcpServer *server;
    quint16 lastPort = 0;
    QHash<QTcpSocket *, Session *> sessions;
    QString serverPassword = QStringLiteral("ClueCon");
    bool rejectConnections = false;
    bool frozen = false;
    int firstCommandTimeout = 25000;
    QHash<QString, ApiHandler> apiHandlers;
    QHash<QString, ReplyFault> replyFaults;
    QHash<QString, BackgroundHandler> backgroundHandlers;
    QSet<QString> deniedCommands;
    int replyDelay = 0;
    bool withholdReplies = false;
    bool withholdEvents = false;
    int splitBytes = 0;
    int splitPause = 5;
    QList<Script> scripts;
    QStringList failures;
    QSet<QString> liveCalls;
    QList<QByteArray> callEvents;
    QList<QByteArray> commands;
    QString coreUuid;
    quint64 sequence = 0;
};
