// SPDX-License-Identifier: GPL-3.0-or-later
// Event intake over a real connection: the client reads the generated stream of a busy server
// (BusyServerStream, the same as esl_bench's) from its own socket, while another thread writes it into
// the other end of a loopback TCP connection as fast as the kernel takes it.
//   esl_intake_bench [megabytes=64]
// Prints bytes/s and events/s. Build without sanitizers (Release) for meaningful figures. For the
// instructions the client spends per event, count only its reading under callgrind:
//   valgrind --tool=callgrind --toggle-collect='EventSocketClient::readyRead()' esl_intake_bench 8
#include "BusyServerStream.h"
#include "EventSocketClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Every message is logged at debug level; the text is still built, the writing is left out.
void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

// The server's end: accepts one connection, writes the whole stream when told to, and keeps the
// connection open until told to finish, so the client never sees it end.
class StreamWriter
{
public:
    explicit StreamWriter(const QByteArray &stream) : stream(stream)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        thread = std::thread([this] { run(); });
    }
    ~StreamWriter()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            state = Finish;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
        if (listener >= 0)
            ::close(listener);
    }

    int port = 0;
    std::atomic<bool> accepted{false};
    std::atomic<bool> failed{false};

    void start()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            state = Write;
        }
        changed.notify_all();
    }

private:
    enum State
    {
        Wait,
        Write,
        Finish
    };

    void run()
    {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) {
            failed = true;
            return;
        }
        accepted = true;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return state != Wait; });
        lock.unlock();
        const char *data = stream.constData();
        qint64 left = stream.size();
        while (left > 0) {
            // A client that went away ends the writing (no SIGPIPE).
            const ssize_t written =
                ::send(connection, data, size_t(qMin<qint64>(left, 1 << 16)), MSG_NOSIGNAL);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                failed = true;
                break;
            }
            data += written;
            left -= written;
        }
        lock.lock();
        changed.wait(lock, [this] { return state == Finish; });
        ::close(connection);
    }

    const QByteArray &stream;
    int listener = -1;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    State state = Wait;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 64;

    int generatedEvents = 0;
    const QByteArray stream = busyServerStream(megabytes * 1024 * 1024, &generatedEvents);
    StreamWriter writer(stream);
    if (writer.port == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }

    qInstallMessageHandler(silence);
    EventSocketClient esl;
    // No reconnection while a slow run (under callgrind) is still reading.
    esl.setIntervalsForTesting(3600 * 1000, 3600 * 1000, 500);
    int decoded = 0;
    QObject::connect(&esl, &EventSocketClient::event,
                     [&decoded, generatedEvents](const EventSocketClient::Event &) {
                         if (++decoded == generatedEvents)
                             QCoreApplication::quit();
                     });
    esl.connectToServer(QStringLiteral("127.0.0.1"), writer.port, QStringLiteral("bench"));
    QElapsedTimer clock;
    clock.start();
    while (!writer.accepted && !writer.failed && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!writer.accepted) {
        qInstallMessageHandler(nullptr);
        std::fprintf(stderr, "the client did not connect\n");
        return 1;
    }

    QTimer::singleShot(30 * 60 * 1000, &app, [] { QCoreApplication::exit(2); });
    clock.restart();
    writer.start();
    const int status = app.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    qInstallMessageHandler(nullptr);

    const double mb = double(stream.size()) / (1024.0 * 1024.0);
    std::printf("stream: %.1f MB, %d events (%d decoded), over loopback TCP\n", mb, generatedEvents, decoded);
    std::printf("time: %.3f s\nthroughput: %.1f MB/s, %.0f events/s\n", seconds, mb / seconds,
                decoded / seconds);
    return status == 0 && decoded == generatedEvents && !writer.failed ? 0 : 1;
}
