// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// SIGTERM (a shutdown or a logout), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal closed),
// taken as the system's request to end the program. The handler only notes the signal and writes
// its number into a socket pair; the socket's notifier tells the GUI thread, which then ends the
// program in order. From the first of them on, a SIGTERM or SIGINT ends the process at once (its
// default action), and a SIGHUP is ignored: a closed terminal sends it twice, once through the
// kernel and once through the shell.
//
// A signal the process was started ignoring (nohup, a shell's background job) stays ignored. One
// instance at a time, made in the GUI thread once the application object exists; it gives the
// signals back to the dispositions they had before when it goes.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // The first signal taken since the instance was made, 0 while none; set by the handler itself, so
    // true already before the event loop has heard of it.
    static int received();
    // "SIGTERM", "SIGINT" or "SIGHUP".
    static const char *name(int signalNumber);
    // Emits arrived now, for a signal taken while no event loop ran; nothing when none was taken or it
    // was told already.
    void announce();

signals:
    // In the GUI thread, once for the first signal.
    void arrived(int signalNumber);

private:
    void readSocket();

    QSocketNotifier *notifier = nullptr;
    bool announced = false;
};
