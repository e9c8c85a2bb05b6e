// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

// The event-socket link as the operator is told of it: closed, connecting, down or signed in, and
// the main-log line each change gives. A sign-in period's first sign-in is its success line, a later
// one a reconnection; a drop of a signed-in connection is told with its cause, and so is a failed
// attempt while the link is down, once for each new cause.
class LinkStatus
{
public:
    enum State
    {
        Closed,     // not asked to connect, or closed on purpose
        Connecting, // asked to connect; not signed in yet, and nothing has failed
        Down,       // a connection or an attempt failed since the last sign-in; connecting again
        SignedIn    // the server accepted the password
    };

    // A line for the main log; none when the text is empty.
    struct Line
    {
        bool warning = false; // else an informational line
        QString text;
    };

    State state() const { return current; }

    // The client is asked to connect: a sign-in period begins, or its connection is replaced on
    // purpose (another server or password).
    void open();
    // The server accepted the password.
    Line signIn();
    // A connection or an attempt at one ended by `cause`, not on purpose; the client connects again.
    Line fail(const QString &cause);
    // The link is closed on purpose: the end of a sign-in period.
    void close();

    static QString signedInText(bool again);
    static QString droppedText(const QString &cause);
    static QString unreachableText(const QString &cause);

private:
    State current = Closed;
    bool signedInBefore = false; // in this sign-in period
    QString lastCause;           // of the failure last told while down
};

Q_DECLARE_METATYPE(LinkStatus::State)
