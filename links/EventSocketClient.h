// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LinkStatus.h"
#include "LoopPauseWatch.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QVector>

class QTcpSocket;
class QTimer;

// Client of the server's event socket: one TCP connection, password authentication, the JSON event
// subscription, and a request channel that sends one command at a time and hands each reply to a
// named slot of its sender.
class EventSocketClient : public QObject
{
    Q_OBJECT
public:
    // One server event (EventSocketClientEvent.cpp): header name -> value, both strings, one value per name,
    // names in sorted order, read as a map. Held in one implicitly shared block (the values side by
    // side in one text, the names beside them), so that decoding an event costs a few allocations
    // instead of two per header, and a copy through a queued signal costs none.
    class Event
    {
        struct Entry
        {
            QString key;
            int offset; // of the value in the shared text
            int length;
        };
        struct Data : QSharedData
        {
            QString text;
            QVector<Entry> entries; // sorted by key
        };

    public:
        class const_iterator
        {
        public:
            const_iterator(const Data *data, int index) : data(data), index(index) {}
            const QString &key() const { return data->entries.at(index).key; }
            QString value() const
            {
                const Entry &e = data->entries.at(index);
                return data->text.mid(e.offset, e.length);
            }
            const_iterator &operator++()
            {
                ++index;
                return *this;
            }
            bool operator==(const const_iterator &other) const { return index == other.index; }
            bool operator!=(const const_iterator &other) const { return index != other.index; }

        private:
            const Data *data;
            int index;
        };

        Event() : d(new Data) {}

        bool isEmpty() const { return d->entries.isEmpty(); }
        int size() const { return d->entries.size(); }
        int count() const { return d->entries.size(); }
        bool contains(const QString &key) const { return find(key) >= 0; }
        QString value(const QString &key, const QString &defaultValue = QString()) const;
        QStringList keys() const;
        // Sets the value of a name, replacing the one it had.
        void insert(const QString &key, const QString &value);
        void insert(const QString &key, QStringView value);
        int remove(const QString &key);
        const_iterator constBegin() const { return const_iterator(d.constData(), 0); }
        const_iterator constEnd() const { return const_iterator(d.constData(), d->entries.size()); }
        const_iterator begin() const { return constBegin(); }
        const_iterator end() const { return constEnd(); }
        bool operator==(const Event &other) const;
        bool operator!=(const Event &other) const { return !(*this == other); }

        // How the decoder fills an event: room for `entries` headers whose values take at most
        // `textSize` characters together, then each value appended (valid UTF-8) and given its name,
        // the names in the map's order, and at last the text cut to what the values took.
        void reserve(int entries, int textSize);
        void appendUtf8(const char *data, int size);
        void endValueInOrder(const QString &key);
        void finishValues();

    private:
        int find(const QString &key) const;
        void place(const QString &key, int offset, int length);
        QSharedDataPointer<Data> d;
        int valueStart = 0; // where the value being built begins in the text
        int valueEnd = 0;   // and where it ends (the decoder's text may be longer meanwhile)
    };

    // One incoming message as the reader (EventSocketClientReader.cpp) cuts it out of the byte stream.
    class Message
    {
    public:
        enum ContentType
        {
            Unknown = 0,
            AuthRequest = 1,
            DisconnectNotice = 2,
            CommandReply = 3,
            EventPlain = 4,
            EventXml = 5,
            EventJson = 6,
            RudeRejection = 7
        };

        virtual ~Message() = default;

        void addHeaderLine(const QString &line);
        void appendBody(char byte) { bodyBytes.append(byte); }
        void appendBody(const char *bytes, int size) { bodyBytes.append(bytes, size); }

        const QByteArray &body() const { return bodyBytes; }
        int bodySize() const { return bodyBytes.size(); }
        qint32 getContentLength() const { return contentLength; }
        // The last "Content-Length" as a number of any size: what the server announced, even where it
        // is too large for contentLength.
        qint64 announcedLength() const { return announced; }
        // A "Content-Length" whose value is no length (negative, not a number, empty, beyond 64 bits)
        // was seen: where the body ends is unknown, a protocol error.
        bool lengthUnreadable() const { return unreadableLength; }
        // A "Content-Length" value (blanks around it already taken off) as a body length: decimal
        // digits, a '+' before them allowed; -1 for anything else.
        static qint64 readLength(const QString &value);
        QString replyText() const { return replyTextValue; }
        int contentType() const { return type; }
        const QList<QPair<QString, QString>> &headerList() const { return headers; }

        void clear();
        QByteArray toByteArray() const;

    private:
        QList<QPair<QString, QString>> headers;
        qint32 contentLength = 0;
        qint64 announced = 0;
        bool unreadableLength = false;
        int type = Unknown;
        QByteArray bodyBytes;
        QString replyTextValue;
    };

    // A request waiting behind the one in flight. A receiver that is deleted meanwhile reads as null
    // and gets no answer.
    struct PendingRequest
    {
        QString request;
        QPointer<QObject> receiver;
        QString slot;
        QVariant context;
        bool withoutReceiver = false; // sent with none: a command whose reply nobody reads
    };

    // The most the reader holds of one message; more is a protocol error that ends the connection.
    // The largest real replies fit with room to spare: list_users of 100,000 subscribers (about
    // 15 MB) and xml_list of a conference of 1,000 members (about 1 MB).
    static constexpr int maxHeaderLine = 64 * 1024;         // one header line, without its line feed
    static constexpr int maxHeaderBlock = 1024 * 1024;      // all header lines of one message
    static constexpr qint64 maxEventBody = 4 * 1024 * 1024; // the body of an event
    static constexpr qint64 maxBody = 64 * 1024 * 1024;     // the body of a reply or any other message
    // What the client reads of the socket in one turn of the event loop, and what the socket holds
    // at most before TCP holds the server back.
    static constexpr qint64 readBatchBytes = 32 * 1024;
    static constexpr qint64 socketBufferBytes = 256 * 1024;

    explicit EventSocketClient(QObject *parent = nullptr);
    ~EventSocketClient() override;

    void connectToServer(const QString &host, int port, const QString &password);
    void disconnectFromServer();
    void sendRequest(const QString &request);
    // The reply reaches receiver->slot(QString reply, QVariant context), queued.
    void sendRequest(const QString &request, QObject *receiver, const char *slot, QVariant context);

    // Whether a text is exactly one command: no carriage return, one terminating blank line at its
    // very end and nothing blank before it.
    static bool isSingleCommand(const QString &request);

    // Turns the body of a JSON event into an Event; false (with a warning) when it is not an object.
    static bool decodeJsonEvent(const QByteArray &json, Event *event);

    // Hands bytes from the server to the reader, as the socket delivers them.
    void feed(const QByteArray &bytes);

    // How long the link may stay marked dead (a reply overdue) before the client drops the connection
    // and connects again: 15 s, so 20 s after the unanswered request was written.
    static constexpr int defaultStallBound = 15000;

    // Whether a wait on the server that its timer ends (an attempt to sign in, or a reply) gets its
    // interval again instead of being judged unanswered: the event loop was held up during it for a
    // third of the interval or more (`longestPauseMs`), so a refusal or an answer that came meanwhile
    // may not have been read yet, or what the server sent is `waiting` to be read. Twice at most
    // (`reruns` so far), so that a server that stays silent is still found.
    static bool waitRunsAgain(qint64 longestPauseMs, int intervalMs, bool waiting, int reruns);

    // Test seam: shorter request (keep-alive), reconnect and module-reload intervals, and stall bound.
    void setIntervalsForTesting(int requestMs, int reconnectMs, int reloadMs,
                                int stallMs = defaultStallBound);

    bool isAuthenticated() const { return authenticated; }
    // The link as the operator is told of it; down from a failure until the next sign-in.
    LinkStatus::State linkState() const { return link.state(); }
    bool isLinkDown() const { return link.state() == LinkStatus::Down; }

signals:
    void connected();
    // A reply is overdue on the connection (true); the mark ends (false) when a reply comes or the
    // connection ends.
    void connectionIsDead(bool dead);
    void connectError(QString error);
    void disconnected(QString reason);
    void sigConnect(QString host, int port, QString password);
    void sigSendRequest(QString request, QObject *obj, QString method, QVariant ctx);
    void event(const EventSocketClient::Event &event);
    void presence(const EventSocketClient::Event &event);
    void backgroundJob(const EventSocketClient::Event &event);
    void registeredEvent(const EventSocketClient::Event &event);
    void conferenceEvent(const EventSocketClient::Event &event);
    // Lines for the operator's main log. A warning: a connection dropped or an attempt failed (with
    // its cause), or a command lost with the connection. For information: the client signed in, for
    // the first time in the sign-in period or again after the link was down.
    void operatorNotice(QString text);
    void operatorInfo(QString text);
    // The link went closed, connecting, down or signed in.
    void linkStateChanged(LinkStatus::State state);
    // A request sent without a receiver (a command of the dispatcher whose reply nobody reads) is lost:
    // not written (`written` false: the link was down, or the request was still waiting when the
    // connection ended), or written and not answered before the connection ended (`written` true:
    // the server may or may not have carried it out). It is never sent again by itself. `context` is
    // the one it was sent with.
    void requestLost(QString request, bool written, QVariant context);

private slots:
    void _connect(QString host, int port, QString password);
    void hostFound();
    void _connected();
    void socketError(QAbstractSocket::SocketError socketError);
    void readyRead();
    void request(QString r, QObject *obj, QString m, QVariant ctx);
    void reqTimeout();
    void reconnectTimeout();
    void stallTimeout();

private:
    void send_request(const QString &text);
    void processMessage();
    void processEvent();
    // Ends the connection and connects again after the reconnect interval. With a cause the end was
    // not asked for (a socket error, a refused sign-in, a protocol error, a server that stopped
    // answering): it is told as a drop or a failed attempt.
    void dropAndReconnect(const QString &cause = QString());
    // A new connection to the stored server, the old one ended first.
    void connectAgain();
    void reportFailure(const QString &cause);
    // Tells a main-log line, and the link's state when it is no longer `before`.
    void tell(const LinkStatus::Line &line, LinkStatus::State before);
    // Ends the current connection, answering every waiting requester with an empty text.
    void endConnection(const QString &reason);
    void answerAllWaiting();
    void lose(const QString &request, bool written, const QVariant &context);
    void resetReader();
    // Bytes from the server that the client has not handled yet: in the socket's buffer, left for the
    // read timer, or waiting in the system (the server's close as well) for the event loop to hand
    // them over.
    bool inputWaiting() const;
    // The server's bytes cannot be read as messages (or one is too large): ends the connection and
    // connects again as after a socket error.
    void protocolError(const QString &reason);
    static void answer(QObject *receiver, const QString &slot, const QString &text, const QVariant &context);
    // A value the server sent, as the operator's log may show it: characters that are not printable
    // as '?', cut after 64 characters.
    static QString shownValue(const QString &value);

    bool authenticated = false;
    bool connectionDead = false;
    LinkStatus link;
    int requestTimeout = 5000;
    bool requestPending = false;
    QString currentRequest;
    QPointer<QObject> requester;
    QString requesterSlot;
    QVariant requesterContext;
    QString host;
    int port = 0;
    QString password;
    QTcpSocket *socket = nullptr;
    QTimer *requestTimer = nullptr;
    QTimer *reconnectTimer = nullptr;
    QTimer *reloadTimer = nullptr;
    // Runs while a reply is overdue on an authenticated connection; ends the connection when it fires.
    QTimer *stallTimer = nullptr;
    int stallBound = defaultStallBound;
    // The request in flight was sent without a receiver.
    bool inFlightWithoutReceiver = false;
    QByteArray lineBuffer;
    int readState = 0;
    int headerBytes = 0; // of the message being read, line feeds included
    // Reads on what the socket holds beyond one batch.
    QTimer *readTimer = nullptr;
    Message message;
    QList<PendingRequest> pendingRequests;

    int reconnectInterval = 10000;
    // The event loop's pauses while the reconnect timer runs, and how often the attempt it measures
    // has been given its time again; the same for the request in flight.
    LoopPauseWatch *attemptWatch = nullptr;
    int attemptReruns = 0;
    LoopPauseWatch *replyWatch = nullptr;
    int replyReruns = 0;
    int reloadInterval = 500;
    // Bumped whenever the connection is ended or replaced, so the reader stops handling bytes that
    // belonged to a connection already gone.
    quint64 connectionGeneration = 0;
    // Requests between sendRequest and their queued intake, in order, with guarded receivers.
    QMutex intakeLock;
    QList<PendingRequest> intake;
};

Q_DECLARE_METATYPE(EventSocketClient::Event)
