// SPDX-License-Identifier: GPL-3.0-or-later
#include "ESL2.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

namespace {

const char subscription[] =
    "event json PRESENCE_IN RELOADXML BACKGROUND_JOB MODULE_LOAD CUSTOM sofia::register "
    "sofia::expire sofia::unregister conference::maintenance alert::notify\n\n";
const char keepAlive[] = "api version\n\n";

int contentTypeCode(const QString &value)
{
    static const struct
    {
        const char *text;
        int code;
    } types[] = {
        {"auth/request", ESL2::Message::AuthRequest},
        {"text/disconnect-notice", ESL2::Message::DisconnectNotice},
        {"command/reply", ESL2::Message::CommandReply},
        {"api/response", ESL2::Message::CommandReply},
        {"text/event-plain", ESL2::Message::EventPlain},
        {"text/event-xml", ESL2::Message::EventXml},
        {"text/event-json", ESL2::Message::EventJson},
        {"text/rude-rejection", ESL2::Message::RudeRejection},
    };
    for (const auto &t : types) {
        const QLatin1String text(t.text);
        if (value.size() == text.size() && value.compare(text, Qt::CaseInsensitive) == 0)
            return t.code;
    }
    return ESL2::Message::Unknown;
}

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

// A value the server sent, as the operator's log may show it: characters that are not printable as
// '?', and cut after 64 characters.
QString shownValue(const QString &value)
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

// How many bytes QString::fromUtf8 of a byte array reads: as far as a NUL byte.
int untilNul(const char *data, int size)
{
    const void *nul = std::memchr(data, 0, size_t(size));
    return nul ? int(static_cast<const char *>(nul) - data) : size;
}

// What QString::fromUtf8 gives for these bytes where they follow other text: a byte-order mark at
// their start is kept as a character (fromUtf8 drops one only at the very start of a text).
void appendUtf8(QString &out, const char *data, int size)
{
    static const char byteOrderMark[] = "\xEF\xBB\xBF";
    while (size >= 3 && std::memcmp(data, byteOrderMark, 3) == 0) {
        out += QChar(0xFEFF);
        data += 3;
        size -= 3;
    }
    out += QString::fromUtf8(data, size);
}

// The debug log's line for a received message: "ESL2: message received:", a line feed and the text of
// QString::fromUtf8(toByteArray()), built from the parsed parts without the round trip.
QString receivedText(const ESL2::Message &message)
{
    static const QString prefix = QStringLiteral("ESL2: message received:\n");
    const auto &headers = message.headerList();
    int size = prefix.size() + 1 + message.bodySize();
    for (const auto &h : headers)
        size += h.first.size() + h.second.size() + 3;
    QString text;
    text.reserve(size);
    text += prefix;
    for (const auto &h : headers) {
        text += h.first;
        text += QLatin1String(": ");
        text += h.second;
        text += QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
    // Read back as a whole, the text loses a byte-order mark at its very start.
    if (text.at(prefix.size()) == QChar(0xFEFF))
        text.remove(prefix.size(), 1);
    appendUtf8(text, message.body().constData(), untilNul(message.body().constData(), message.bodySize()));
    return text;
}

// Qt drops a byte-order mark at the start of a string without escapes and keeps it in one with
// escapes: such rare strings are left to it.
bool startsWithByteOrderMark(std::string_view bytes)
{
    return bytes.substr(0, 3) == std::string_view("\xEF\xBB\xBF", 3);
}

// A JSON string's text from its UTF-8 bytes (not starting with a byte-order mark).
QString jsonText(std::string_view bytes)
{
    // Mostly ASCII, which converts fastest.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes.data(), int(bytes.size()));
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

// Member names repeat from event to event: each distinct name is converted once and then shared,
// with a number of its own while it stays known.
struct KnownName
{
    std::string bytes;
    QString name;
    quint32 id = 0;
};

const KnownName &memberName(std::string_view bytes)
{
    // Found by a hash of the length and the first and last eight bytes; a name that finds no room
    // near its slot takes one over (and gets a new number).
    constexpr size_t slotCount = 4096;
    thread_local std::vector<KnownName> known(slotCount);
    thread_local quint32 lastId = 0;
    quint64 head = 0, tail = 0;
    const size_t n = bytes.size();
    std::memcpy(&head, bytes.data(), qMin<size_t>(n, 8));
    if (n > 8)
        std::memcpy(&tail, bytes.data() + n - qMin<size_t>(n - 8, 8), qMin<size_t>(n - 8, 8));
    quint64 hash = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ (n * 0x165667B19E3779F9ull);
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 32;
    // Up to eight slots from the hashed one; when all hold other names, the first is taken over.
    for (size_t i = 0; i < 8; ++i) {
        KnownName &slot = known[size_t(hash + i) & (slotCount - 1)];
        if (slot.id != 0 && std::string_view(slot.bytes) == bytes)
            return slot;
        if (slot.id == 0 || i == 7) {
            KnownName &taken = slot.id == 0 ? slot : known[size_t(hash) & (slotCount - 1)];
            taken.bytes.assign(bytes);
            taken.name = jsonText(bytes);
            taken.id = ++lastId;
            return taken;
        }
    }
    Q_UNREACHABLE();
}

// The order in which the members of an event go into the map (the map's own order of their names),
// remembered for the sequences of names seen lately: events of one kind carry the same names in the
// same order, so most events need no sorting. A remembered sequence had no name twice.
class MemberOrders
{
public:
    // The order for this sequence of name numbers, or null when it is not remembered.
    const std::vector<quint16> *find(const std::vector<quint32> &ids) const
    {
        const Entry &e = entries[slotOf(ids)];
        return e.ids == ids ? &e.order : nullptr;
    }
    void remember(const std::vector<quint32> &ids, const std::vector<quint16> &order)
    {
        Entry &e = entries[slotOf(ids)];
        e.ids = ids;
        e.order = order;
    }

private:
    struct Entry
    {
        std::vector<quint32> ids;
        std::vector<quint16> order;
    };
    static size_t slotOf(const std::vector<quint32> &ids)
    {
        quint64 hash = ids.size();
        for (const quint32 id : ids)
            hash = (hash ^ id) * 0x100000001B3ull;
        return size_t(hash ^ (hash >> 29)) % 64;
    }
    Entry entries[64];
};

// Whether a JSON text may hold a \u escape (an escaped backslash followed by "u" counts too).
bool mayHoldUnicodeEscape(const char *data, size_t size)
{
    const char *end = data + size;
    while (const void *found = std::memchr(data, '\\', size_t(end - data))) {
        data = static_cast<const char *>(found) + 1;
        if (data < end && *data == 'u')
            return true;
    }
    return false;
}

// The server's own text form of a header with several values: "ARRAY::" and the values joined by "|:".
const char arrayPrefix[] = "ARRAY::";
const char arraySeparator[] = "|:";

// The shape of nearly every event, an object of string members and arrays of strings (a header with
// several values), decoded by simdjson into exactly what Qt's parser gives. False, with nothing
// stored, for anything where the two could differ or that holds other values: not such an object,
// \u escapes (Qt keeps lone surrogates), names given twice, a string starting with a byte-order mark,
// or a text over 1 MB.
bool decodeStringMembers(const QByteArray &json, ESL2::Event *event)
{
    struct Member
    {
        QString name; // a copy: another name may take its slot among the known ones meanwhile
        std::string_view value;
        bool present; // false for an array without values, which gives no entry
    };
    thread_local simdjson::dom::parser parser;
    thread_local std::vector<Member> members;
    thread_local std::vector<quint32> ids;
    thread_local std::vector<quint16> order;
    thread_local MemberOrders orders;
    // The joined values of array members, which `members` refers to.
    thread_local std::deque<std::string> joined;
    if (json.size() > (1 << 20) || mayHoldUnicodeEscape(json.constData(), size_t(json.size())))
        return false;
    simdjson::dom::object object;
    if (parser.parse(json.constData(), size_t(json.size())).get(object) != simdjson::SUCCESS)
        return false;
    members.clear();
    ids.clear();
    joined.clear();
    for (const auto field : object) {
        if (startsWithByteOrderMark(field.key))
            return false;
        std::string_view value;
        bool present = true;
        simdjson::dom::array items;
        if (field.value.get_string().get(value) == simdjson::SUCCESS) {
            if (startsWithByteOrderMark(value))
                return false;
        } else if (field.value.get_array().get(items) == simdjson::SUCCESS) {
            std::string text;
            for (const auto item : items) {
                std::string_view part;
                if (item.get_string().get(part) != simdjson::SUCCESS || startsWithByteOrderMark(part))
                    return false;
                text += text.empty() ? arrayPrefix : arraySeparator;
                text += part;
            }
            present = !text.empty();
            if (present)
                value = joined.emplace_back(std::move(text));
        } else {
            return false;
        }
        // An array without values gives no header, as the server reads it; its name still counts
        // among the names given twice.
        const KnownName &name = memberName(field.key);
        members.push_back({name.name, value, present});
        ids.push_back(name.id);
    }
    if (members.size() > 0xFFFF)
        return false;
    if (const std::vector<quint16> *known = orders.find(ids)) {
        order = *known;
    } else {
        // In the map's own order of the names; which of equal names Qt keeps depends on how it
        // sorted them.
        order.resize(members.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = quint16(i);
        std::sort(order.begin(), order.end(),
                  [](quint16 a, quint16 b) { return members[a].name < members[b].name; });
        const auto sameName = [](quint16 a, quint16 b) { return members[a].name == members[b].name; };
        if (std::adjacent_find(order.begin(), order.end(), sameName) != order.end())
            return false;
        orders.remember(ids, order);
    }
    event->reserve(int(members.size()), json.size());
    for (const quint16 i : order) {
        const Member &m = members[i];
        if (!m.present)
            continue;
        event->appendUtf8(m.value.data(), int(m.value.size()));
        event->endValueInOrder(m.name);
    }
    event->finishValues();
    return true;
}

} // namespace

// ---- Event ----

int ESL2::Event::find(const QString &key) const
{
    // An event has some dozens of names, most of other lengths: a scan is cheaper than a search
    // that compares texts at every step.
    const QVector<Entry> &entries = d->entries;
    const int size = key.size();
    for (int i = 0, n = entries.size(); i < n; ++i) {
        const QString &k = entries.at(i).key;
        if (k.size() == size && k == key)
            return i;
    }
    return -1;
}

QString ESL2::Event::value(const QString &key, const QString &defaultValue) const
{
    const int i = find(key);
    if (i < 0)
        return defaultValue;
    const Entry &e = d->entries.at(i);
    return d->text.mid(e.offset, e.length);
}

QStringList ESL2::Event::keys() const
{
    QStringList out;
    out.reserve(d->entries.size());
    for (const Entry &e : d->entries)
        out << e.key;
    return out;
}

void ESL2::Event::place(const QString &key, int offset, int length)
{
    QVector<Entry> &entries = d->entries;
    // The decoder gives the names in order: each goes at the end without a search.
    if (entries.isEmpty() || entries.constLast().key < key) {
        entries.append(Entry{key, offset, length});
        return;
    }
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Entry &e, const QString &k) { return e.key < k; });
    if (it != entries.end() && it->key == key) {
        it->offset = offset;
        it->length = length;
    } else {
        entries.insert(it, Entry{key, offset, length});
    }
}

void ESL2::Event::insert(const QString &key, QStringView value)
{
    const int offset = d->text.size();
    d->text.append(value.data(), int(value.size()));
    place(key, offset, int(value.size()));
    valueStart = valueEnd = d->text.size();
}

void ESL2::Event::insert(const QString &key, const QString &value)
{
    insert(key, QStringView(value));
}

int ESL2::Event::remove(const QString &key)
{
    const int i = find(key);
    if (i < 0)
        return 0;
    d->entries.remove(i); // its text stays unused until the event goes
    return 1;
}

bool ESL2::Event::operator==(const Event &other) const
{
    if (d == other.d)
        return true;
    const QVector<Entry> &a = d->entries;
    const QVector<Entry> &b = other.d->entries;
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key ||
            QStringView(d->text).mid(a[i].offset, a[i].length) !=
                QStringView(other.d->text).mid(b[i].offset, b[i].length))
            return false;
    }
    return true;
}

void ESL2::Event::reserve(int entries, int textSize)
{
    d->entries.reserve(entries);
    valueStart = valueEnd = d->text.size();
    d->text.resize(valueEnd + textSize);
}

void ESL2::Event::appendUtf8(const char *data, int size)
{
    // Decoded in place: a UTF-8 text never takes more UTF-16 units than it has bytes. The room is
    // made once for all the values of an event (reserve()); the text is cut to size at the end.
    QString &text = d->text;
    if (valueEnd + size > text.size())
        text.resize(valueEnd + size);
    QChar *out = text.data() + valueEnd;
    const uchar *p = reinterpret_cast<const uchar *>(data);
    const uchar *const end = p + size;
    while (p < end) {
        // Eight ASCII bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            for (int i = 0; i < 8; ++i)
                out[i] = QChar(ushort(p[i]));
            out += 8;
            p += 8;
        }
        if (p == end)
            break;
        const uint c = *p;
        if (c < 0x80) {
            *out++ = QChar(ushort(c));
            ++p;
        } else if (c < 0xE0) {
            *out++ = QChar(ushort((c & 0x1F) << 6 | (p[1] & 0x3F)));
            p += 2;
        } else if (c < 0xF0) {
            *out++ = QChar(ushort((c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)));
            p += 3;
        } else {
            const uint point = (c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            *out++ = QChar(QChar::highSurrogate(point));
            *out++ = QChar(QChar::lowSurrogate(point));
            p += 4;
        }
    }
    valueEnd = int(out - text.constData());
}

void ESL2::Event::finishValues()
{
    d->text.resize(valueEnd);
}

void ESL2::Event::endValueInOrder(const QString &key)
{
    d->entries.append(Entry{key, valueStart, valueEnd - valueStart});
    valueStart = valueEnd;
}

// ---- Message ----

void ESL2::Message::addHeaderLine(const QString &line)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        headers.append(qMakePair(line, QString()));
        return;
    }
    const QString name = line.left(colon);
    const QString value = line.midRef(colon + 1).trimmed().toString();
    headers.append(qMakePair(name, value));
    const auto is = [&name](QLatin1String known) {
        return name.size() == known.size() && name.compare(known, Qt::CaseInsensitive) == 0;
    };
    if (is(QLatin1String("Content-Type"))) {
        type = contentTypeCode(value);
    } else if (is(QLatin1String("Content-Length"))) {
        const qint64 length = readLength(value);
        unreadableLength = length < 0;
        announced = qMax<qint64>(length, 0);
        // A length beyond 32 bits is beyond every limit of the reader as well, which refuses it.
        contentLength = announced <= std::numeric_limits<qint32>::max() ? qint32(announced) : 0;
        if (unreadableLength)
            qWarning().noquote() << "ESL2::Message::addHeaderLine(): invalid Content-Length field value: " +
                                        value;
    } else if (is(QLatin1String("Reply-Text"))) {
        replyTextValue = value;
    }
}

qint64 ESL2::Message::readLength(const QString &value)
{
    // The server writes the length as bare digits; its own client library reads a leading '+' too.
    const int digits = value.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (value.size() == digits)
        return -1;
    for (int i = digits; i < value.size(); ++i)
        if (value.at(i) < QLatin1Char('0') || value.at(i) > QLatin1Char('9'))
            return -1;
    bool ok = false;
    const qlonglong length = value.midRef(digits).toLongLong(&ok, 10);
    return ok ? length : -1;
}

void ESL2::Message::clear()
{
    headers.clear();
    bodyBytes.clear();
    contentLength = 0;
    announced = 0;
    unreadableLength = false;
    type = Unknown;
    replyTextValue.clear();
}

QByteArray ESL2::Message::toByteArray() const
{
    QByteArray out;
    for (const auto &h : headers) {
        out += h.first.toUtf8();
        out += ": ";
        out += h.second.toUtf8();
        out += '\n';
    }
    out += '\n';
    out += bodyBytes;
    return out;
}

// ---- ESL2 ----

ESL2::ESL2(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<ESL2::Event>("ESL2::Event");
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

    connect(this, &ESL2::sigConnect, this, &ESL2::_connect, Qt::QueuedConnection);
    connect(this, &ESL2::sigSendRequest, this, &ESL2::request, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::connected, this, &ESL2::_connected);
    connect(socket, &QTcpSocket::hostFound, this, &ESL2::hostFound);
    connect(socket, &QTcpSocket::readyRead, this, &ESL2::readyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &ESL2::socketError);
    connect(requestTimer, &QTimer::timeout, this, &ESL2::reqTimeout);
    connect(reconnectTimer, &QTimer::timeout, this, &ESL2::reconnectTimeout);
    connect(reloadTimer, &QTimer::timeout, this, &ESL2::connected);
    connect(stallTimer, &QTimer::timeout, this, &ESL2::stallTimeout);
    connect(readTimer, &QTimer::timeout, this, &ESL2::readyRead);
}

ESL2::~ESL2()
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

void ESL2::connectToServer(const QString &host, int port, const QString &password)
{
    emit sigConnect(host, port, password);
}

void ESL2::disconnectFromServer()
{
    endConnection(QStringLiteral("disconnect requested"));
    // A closed link stays closed until the next connectToServer: no reconnection with the old
    // password and no keep-alive or reload on a dead socket.
    reconnectTimer->stop();
    reloadTimer->stop();
    // The dead mark belonged to this link: the next sign-in starts unmarked, so a silent server
    // raises the warning again there. (A mere reconnection keeps it until a reply comes.)
    if (connectionDead) {
        connectionDead = false;
        emit connectionIsDead(false);
    }
    const LinkStatus::State before = link.state();
    link.close();
    tell({}, before);
}

void ESL2::sendRequest(const QString &request)
{
    sendRequest(request, nullptr, "", QVariant());
}

void ESL2::sendRequest(const QString &request, QObject *receiver, const char *slot, QVariant context)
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

bool ESL2::isSingleCommand(const QString &request)
{
    if (request.contains(QLatin1Char('\r')) || request.startsWith(QLatin1Char('\n')))
        return false;
    if (!request.endsWith(QLatin1String("\n\n")))
        return false;
    return request.indexOf(QLatin1String("\n\n")) == request.size() - 2;
}

void ESL2::setIntervalsForTesting(int requestMs, int reconnectMs, int reloadMs, int stallMs)
{
    requestTimeout = requestMs;
    reconnectInterval = reconnectMs;
    reloadInterval = reloadMs;
    stallBound = stallMs;
}

void ESL2::answer(QObject *receiver, const QString &slot, const QString &text, const QVariant &context)
{
    if (!receiver)
        return;
    QMetaObject::invokeMethod(receiver, slot.toUtf8().constData(), Qt::QueuedConnection, Q_ARG(QString, text),
                              Q_ARG(QVariant, context));
}

void ESL2::answerAllWaiting()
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

void ESL2::lose(const QString &request, bool written, const QVariant &context)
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

void ESL2::resetReader()
{
    lineBuffer.clear();
    readState = 0;
    headerBytes = 0;
    message.clear();
}

void ESL2::protocolError(const QString &reason)
{
    qWarning().noquote() << "ESL2: protocol error, the connection is dropped:" << reason;
    resetReader(); // what was held of the message goes now
    dropAndReconnect(QStringLiteral("ошибка протокола: ") + reason);
}

void ESL2::_connect(QString host, int port, QString password)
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

void ESL2::connectAgain()
{
    dropAndReconnect();
    resetReader();
    socket->connectToHost(host, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void ESL2::hostFound() {}

void ESL2::_connected()
{
    // Requests are small and each waits for its reply: do not hold them back for coalescing.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void ESL2::socketError(QAbstractSocket::SocketError socketError)
{
    if (socketError == QAbstractSocket::TemporaryError)
        return;
    const QString text = socketErrorText(int(socketError));
    qWarning().noquote() << "ESL2::socketError():" << text;
    emit connectError(text);
    dropAndReconnect(text);
}

void ESL2::dropAndReconnect(const QString &cause)
{
    // Told first: the lines of the commands lost with the connection follow the drop's.
    if (!cause.isEmpty())
        reportFailure(cause);
    endConnection(QStringLiteral("reconnect requested"));
    reconnectTimer->start(reconnectInterval);
}

void ESL2::reportFailure(const QString &cause)
{
    const LinkStatus::State before = link.state();
    tell(link.fail(cause), before);
}

void ESL2::tell(const LinkStatus::Line &line, LinkStatus::State before)
{
    if (line.warning && !line.text.isEmpty())
        emit operatorNotice(line.text);
    else if (!line.text.isEmpty())
        emit operatorInfo(line.text);
    if (link.state() != before)
        emit linkStateChanged(link.state());
}

void ESL2::endConnection(const QString &reason)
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
    stallTimer->stop();
    socket->abort();
}

void ESL2::reconnectTimeout()
{
    if (host.isEmpty() || password.isEmpty() || authenticated)
        return;
    // An attempt that has not ended by now hangs (no answer to the connection, no greeting, or no
    // answer to the password): it is a failure like a refused one.
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        qWarning("ESL2::reconnectTimeout(): not signed in within %d ms, connecting again", reconnectInterval);
        reportFailure(QStringLiteral("нет ответа на подключение"));
    }
    connectAgain();
}

void ESL2::readyRead()
{
    // A bounded batch per turn of the event loop, so that timers, input and the consumers of the
    // events run between batches however fast the server writes; the rest waits in the socket's
    // bounded buffer (and behind it in TCP, which then holds the server back).
    qint64 budget = readBatchBytes;
    while (budget > 0 && socket->bytesAvailable() > 0) {
        const QByteArray chunk = socket->read(qMin(socket->bytesAvailable(), budget));
        if (chunk.isEmpty()) {
            // Reported available but not readable: leave the rest to the next readyRead.
            qWarning("ESL2::readyRead(): getChar() error");
            return;
        }
        budget -= chunk.size();
        const quint64 generation = connectionGeneration;
        feed(chunk);
        if (generation != connectionGeneration)
            return;
    }
    // The socket announces only bytes that arrive later: what it holds already is read on a zero
    // timer, which runs with the other timers once this batch's events and the input are handled.
    if (socket->bytesAvailable() > 0 && !readTimer->isActive())
        readTimer->start(0);
}

void ESL2::feed(const QByteArray &bytes)
{
    const quint64 generation = connectionGeneration;
    const char *data = bytes.constData();
    const int size = bytes.size();
    int pos = 0;
    while (pos < size) {
        if (readState == 0) {
            const void *lf = std::memchr(data + pos, '\n', size_t(size - pos));
            const int lineEnd = lf ? int(static_cast<const char *>(lf) - data) : size;
            const int lineLength = lineBuffer.size() + (lineEnd - pos);
            if (lineLength > maxHeaderLine) {
                protocolError(QStringLiteral("строка заголовка длиннее %1 байт").arg(maxHeaderLine));
                return;
            }
            if (!lf) {
                lineBuffer.append(data + pos, size - pos);
                return;
            }
            headerBytes += lineLength + 1;
            if (headerBytes > maxHeaderBlock) {
                protocolError(QStringLiteral("заголовок сообщения длиннее %1 байт").arg(maxHeaderBlock));
                return;
            }
            QString line;
            if (lineBuffer.isEmpty()) { // the whole line is in this piece
                line = QString::fromUtf8(data + pos, untilNul(data + pos, lineEnd - pos));
            } else {
                lineBuffer.append(data + pos, lineEnd - pos);
                line = QString::fromUtf8(lineBuffer);
                lineBuffer.clear();
            }
            pos = lineEnd + 1;
            if (!line.isEmpty()) {
                message.addHeaderLine(line);
                if (message.lengthUnreadable()) {
                    // Where its body ends is unknown: whatever follows could be read as the reply to
                    // another command.
                    protocolError(QStringLiteral("неверная длина тела \"%1\"")
                                      .arg(shownValue(message.headerList().constLast().second)));
                    return;
                }
                continue;
            }
            headerBytes = 0;
            const int type = message.contentType();
            const bool isEvent =
                type == Message::EventPlain || type == Message::EventXml || type == Message::EventJson;
            const qint64 limit = isEvent ? maxEventBody : maxBody;
            if (message.announcedLength() > limit) {
                protocolError(QStringLiteral("длина тела %1 байт больше допустимых %2")
                                  .arg(message.announcedLength())
                                  .arg(limit));
                return;
            }
            if (message.getContentLength() > 0) {
                readState = 1;
                continue;
            }
        } else {
            const int take = qMin(message.getContentLength() - message.bodySize(), size - pos);
            message.appendBody(data + pos, take);
            pos += take;
            if (message.bodySize() < message.getContentLength())
                return;
            readState = 0;
        }
        processMessage();
        if (generation != connectionGeneration)
            return; // the handler ended this connection: what follows belonged to it
    }
}

void ESL2::processMessage()
{
    qDebug().noquote() << receivedText(message);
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

bool ESL2::decodeJsonEvent(const QByteArray &json, Event *event)
{
    // Nearly every event takes the fast way; Qt's parser decodes the rest, as it decoded all before.
    if (decodeStringMembers(json, event))
        return true;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) {
        qWarning("ESL2: JSON event received is not a valid JSON object");
        return false;
    }
    const QJsonObject object = doc.object();
    // The members come in key order, the map's own: each goes in at the end without a search (a key
    // out of that order is still placed by one).
    for (auto it = object.constBegin(), end = object.constEnd(); it != end; ++it) {
        const QJsonValue value = it.value();
        if (value.isString()) {
            event->insert(it.key(), value.toString());
            continue;
        }
        if (value.isArray()) {
            // A header with several values, read as the server reads it: its string values in its
            // own text form, none when there are none.
            const QJsonArray items = value.toArray();
            QString text;
            bool allStrings = true;
            for (const QJsonValue &item : items) {
                if (!item.isString()) {
                    allStrings = false;
                    continue;
                }
                text += QLatin1String(text.isEmpty() ? arrayPrefix : arraySeparator);
                text += item.toString();
            }
            if (!text.isEmpty())
                event->insert(it.key(), text);
            if (allStrings)
                continue;
        }
        qWarning("ESL2: non-string value in JSON object is not supported");
    }
    return true;
}

void ESL2::processEvent()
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

void ESL2::request(QString r, QObject *obj, QString m, QVariant ctx)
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

void ESL2::send_request(const QString &text)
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
}

void ESL2::reqTimeout()
{
    if (!requestPending) {
        if (authenticated)
            send_request(QString::fromLatin1(keepAlive));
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

void ESL2::stallTimeout()
{
    if (!authenticated || !requestPending)
        return;
    // Bytes the console has not read yet may hold the reply behind a flood of events: the server is
    // answering and the console is behind, which a new connection would not mend.
    if (socket->bytesAvailable() > 0 || readTimer->isActive()) {
        stallTimer->start(stallBound);
        return;
    }
    qWarning().noquote() << "ESL2: no reply for" << (requestTimeout + stallBound) / 1000.0
                         << "s, the connection is dropped:" << currentRequest.section(QLatin1Char('\n'), 0, 0);
    dropAndReconnect(QStringLiteral("сервер не отвечает"));
}
