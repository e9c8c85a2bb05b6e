// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the event-socket reader and the JSON event decoding.
// The first input byte picks the mode: odd decodes the rest as a JSON event body; even feeds the rest
// to a fresh client's reader in pieces of (byte / 2 + 1) bytes, as reads from a socket would.
// A JSON body must decode to exactly what Qt's own parser reads from it (the client's fast path for
// plain events may never disagree with it).
#include "EventSocketClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

#include <cstddef>
#include <cstdint>

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

// The event as Qt's parser reads the body: string members, and the string values of an array as the
// server writes a header with several values ("ARRAY::a|:b"); false when it is not an object.
bool readByQt(const QByteArray &json, EventSocketClient::Event *event)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.value().isString()) {
            event->insert(it.key(), it.value().toString());
        } else if (it.value().isArray()) {
            QStringList values;
            for (const QJsonValue &item : it.value().toArray())
                if (item.isString())
                    values << item.toString();
            if (!values.isEmpty())
                event->insert(it.key(), QStringLiteral("ARRAY::") + values.join(QStringLiteral("|:")));
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_esl";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Every message is logged at debug level; keep the run fast and the output readable.
    qInstallMessageHandler(silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    if (data[0] & 1) {
        EventSocketClient::Event event, reference;
        const bool decoded = EventSocketClient::decodeJsonEvent(input, &event);
        if (decoded != readByQt(input, &reference) || event != reference)
            std::abort();
    } else {
        EventSocketClient esl;
        const int piece = data[0] / 2 + 1;
        for (int pos = 0; pos < input.size(); pos += piece)
            esl.feed(input.mid(pos, piece));
    }
    QCoreApplication::sendPostedEvents();
    return 0;
}
