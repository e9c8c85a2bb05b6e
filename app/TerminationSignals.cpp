// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Index i in caught and dispositionsBefore always refers to caughtSignals[i].
constexpr int caughtSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int caughtCount = int(sizeof caughtSignals / sizeof caughtSignals[0]);

// The socket pair lives as long as the process: a handler running on another thread while an
// instance goes never writes into a descriptor that was closed and given to another file.
int socketPair[2] = {-1, -1};
// volatile sig_atomic_t, so values the handler writes are seen by received and announce in normal
// code.
volatile std::sig_atomic_t firstSignal = 0;
// Nonzero where the instance installed the handler, so the handler's resets and the destructor's
// restores touch only those signals.
volatile std::sig_atomic_t caught[caughtCount] = {};
struct sigaction dispositionsBefore[caughtCount];
bool instanceExists = false;

// Async-signal-safe: notes the signal, changes the dispositions, writes one byte.
void takeSignal(int number)
{
    const int savedErrno = errno;
    if (firstSignal == 0)
        firstSignal = number;
    // Runs on every signal, not only the first; setting the same dispositions again changes
    // nothing.
    struct sigaction next;
    std::memset(&next, 0, sizeof next);
    sigemptyset(&next.sa_mask);
    for (int i = 0; i < caughtCount; ++i) {
        if (!caught[i])
            continue;
        next.sa_handler = caughtSignals[i] == SIGHUP ? SIG_IGN : SIG_DFL;
        sigaction(caughtSignals[i], &next, nullptr);
    }
    // Only the low byte is written and its value is never read back: readSocket just drains the
    // socket, and announce takes the number from firstSignal. A failed write on a full
    // non-blocking socket is ignored.
    const unsigned char byte = static_cast<unsigned char>(number);
    const ssize_t written = ::write(socketPair[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

// sa_handler is meaningful only without SA_SIGINFO; a handler installed with SA_SIGINFO counts as
// not ignored.
bool ignored(const struct sigaction &action)
{
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    Q_ASSERT(!instanceExists);
    instanceExists = true;
    if (socketPair[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, socketPair) != 0) {
        // On failure no handler is installed, so all three signals keep their previous
        // dispositions.
        socketPair[0] = socketPair[1] = -1;
        qWarning(
            "TerminationSignals: no socket pair (%s): SIGTERM, SIGINT and SIGHUP end the process at once",
            std::strerror(errno));
        return;
    }
    // What an earlier instance left unread.
    unsigned char stale[16];
    // The non-blocking read ends as soon as the socket is empty.
    while (::read(socketPair[0], stale, sizeof stale) > 0) {
    }
    // Reset for each instance, so received reports only signals taken after construction.
    firstSignal = 0;
    notifier = new QSocketNotifier(socketPair[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSocket);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = takeSignal;
    sigemptyset(&action.sa_mask);
    // All three signals are blocked while the handler runs, so it never interrupts itself for
    // another of them.
    for (int number : caughtSignals)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < caughtCount; ++i) {
        sigaction(caughtSignals[i], nullptr, &dispositionsBefore[i]);
        caught[i] = !ignored(dispositionsBefore[i]);
        if (caught[i])
            sigaction(caughtSignals[i], &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    // caught is cleared so a later instance starts afresh; the socket pair and any unread bytes
    // stay, and the next constructor drains them.
    for (int i = 0; i < caughtCount; ++i) {
        if (caught[i])
            sigaction(caughtSignals[i], &dispositionsBefore[i], nullptr);
        caught[i] = 0;
    }
    delete notifier;
    instanceExists = false;
}

int TerminationSignals::received()
{
    return firstSignal;
}

const char *TerminationSignals::name(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void TerminationSignals::readSocket()
{
    unsigned char bytes[16];
    while (::read(socketPair[0], bytes, sizeof bytes) > 0) {
    }
    announce();
}

void TerminationSignals::announce()
{
    // announced lets arrived fire at most once per instance, whether through the notifier or a
    // direct call.
    const int number = firstSignal;
    if (announced || number == 0)
        return;
    announced = true;
    emit arrived(number);
}
