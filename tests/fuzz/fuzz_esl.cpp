// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the event-socket reader and the JSON event decoding.
// The first input byte picks the mode: odd decodes the rest as a JSON event body; even feeds the rest
// to a fresh client's reader in pieces of (byte / 2 + 1) bytes, as reads from a socket would.
#include "ESL2.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &) {}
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
        ESL2::Event event;
        ESL2::decodeJsonEvent(input, &event);
    } else {
        ESL2 esl;
        const int piece = data[0] / 2 + 1;
        for (int pos = 0; pos < input.size(); pos += piece)
            esl.feed(input.mid(pos, piece));
    }
    QCoreApplication::sendPostedEvents();
    return 0;
}
