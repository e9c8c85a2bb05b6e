// SPDX-License-Identifier: GPL-3.0-or-later
// The server's event as the client hands it on (EventSocketClient::Event): its header names and values in one
// shared block, and the decoding of a JSON event body into it. Nearly every event is an object of
// strings (and arrays of strings), decoded by simdjson into exactly what Qt's parser would give; the
// rest goes to Qt's parser.
#include "EventSocketClient.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

namespace {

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
bool decodeStringMembers(const QByteArray &json, EventSocketClient::Event *event)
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

int EventSocketClient::Event::find(const QString &key) const
{
    // An event has some dozens of names, most of other lengths: a scan is cheaper than a search
    // that compares texts at every probe.
    const QVector<Entry> &entries = d->entries;
    const int size = key.size();
    for (int i = 0, n = entries.size(); i < n; ++i) {
        const QString &k = entries.at(i).key;
        if (k.size() == size && k == key)
            return i;
    }
    return -1;
}

QString EventSocketClient::Event::value(const QString &key, const QString &defaultValue) const
{
    const int i = find(key);
    if (i < 0)
        return defaultValue;
    const Entry &e = d->entries.at(i);
    return d->text.mid(e.offset, e.length);
}

QStringList EventSocketClient::Event::keys() const
{
    QStringList out;
    out.reserve(d->entries.size());
    for (const Entry &e : d->entries)
        out << e.key;
    return out;
}

void EventSocketClient::Event::place(const QString &key, int offset, int length)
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

void EventSocketClient::Event::insert(const QString &key, QStringView value)
{
    const int offset = d->text.size();
    d->text.append(value.data(), int(value.size()));
    place(key, offset, int(value.size()));
    valueStart = valueEnd = d->text.size();
}

void EventSocketClient::Event::insert(const QString &key, const QString &value)
{
    insert(key, QStringView(value));
}

int EventSocketClient::Event::remove(const QString &key)
{
    const int i = find(key);
    if (i < 0)
        return 0;
    d->entries.remove(i); // its text stays unused until the event goes
    return 1;
}

bool EventSocketClient::Event::operator==(const Event &other) const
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

void EventSocketClient::Event::reserve(int entries, int textSize)
{
    d->entries.reserve(entries);
    valueStart = valueEnd = d->text.size();
    d->text.resize(valueEnd + textSize);
}

void EventSocketClient::Event::appendUtf8(const char *data, int size)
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

void EventSocketClient::Event::finishValues()
{
    d->text.resize(valueEnd);
}

void EventSocketClient::Event::endValueInOrder(const QString &key)
{
    d->entries.append(Entry{key, valueStart, valueEnd - valueStart});
    valueStart = valueEnd;
}
bool EventSocketClient::decodeJsonEvent(const QByteArray &json, Event *event)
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
