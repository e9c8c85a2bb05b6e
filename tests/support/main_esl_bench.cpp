// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the event-socket reader and JSON event decoding over the generated stream of a busy
// server (BusyServerStream), handed to the reader in pieces of a fixed size, without a socket.
//   esl_bench [megabytes=64] [read-size=16384]
// Prints MB/s and events/s. Build without sanitizers (Release) for meaningful figures.
#include "BusyServerStream.h"
#include "EventSocketClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 64;
    const int readSize = args.size() > 2 ? args[2].toInt() : 16384;

    int generatedEvents = 0;
    const QByteArray stream = busyServerStream(megabytes * 1024 * 1024, &generatedEvents);

    // Every message is logged at debug level; the text is still built, the writing is left out.
    qInstallMessageHandler(silence);
    EventSocketClient esl;
    int decoded = 0;
    QObject::connect(&esl, &EventSocketClient::event,
                     [&decoded](const EventSocketClient::Event &) { ++decoded; });
    QElapsedTimer clock;
    clock.start();
    for (int pos = 0; pos < stream.size(); pos += readSize)
        esl.feed(QByteArray::fromRawData(stream.constData() + pos, qMin(readSize, stream.size() - pos)));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    qInstallMessageHandler(nullptr);

    const double mb = double(stream.size()) / (1024.0 * 1024.0);
    std::printf("stream: %.1f MB, %d events (%d decoded), reads of %d bytes\n", mb, generatedEvents, decoded,
                readSize);
    std::printf("time: %.3f s\nthroughput: %.1f MB/s, %.0f events/s\n", seconds, mb / seconds,
                decoded / seconds);
    return decoded == generatedEvents ? 0 : 1;
}
