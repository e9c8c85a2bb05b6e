// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

class QModelIndex;

// A command the dispatcher gave whose reply nobody reads, as the dispatcher saw it: what was asked,
// of which member, in which conference, by the names shown on screen when it was given. It travels
// with the request as its context, so that a command lost with the connection to the server can be
// named in the dispatcher's words (the member may be gone by then). A request without one (the
// client's own keep-alive, the stop of a playback as the window closes) is never named.
class DispatcherCommand
{
public:
    enum Action
    {
        None,
        Mute,                // a member's microphone off
        Unmute,              // and on again
        Kick,                // a member dropped from the conference
        HangUp,              // a call being placed hung up
        EndConferenceKick,   // a member dropped as the conference is ended
        EndConferenceHangUp, // a call hung up as the conference is ended
        AutomaticLeave       // the console leaves the primary conference in the automatic mode
    };

    DispatcherCommand() = default;
    DispatcherCommand(Action action, const QString &member, const QString &conference);
    // The command for a member row of a conference's member model: the member by the name its row
    // shows, the conference by the name the conference list shows (the primary conference under its
    // configured display name).
    static DispatcherCommand forMember(Action action, const QModelIndex &memberRow,
                                       const QString &conference);

    bool isValid() const { return action != None; }
    // The action in the dispatcher's words; empty for None.
    static QString actionName(Action action);
    // "<action>: <member>, конференция <conference>"; empty for None.
    QString text() const;

    // The context a request carries, and the command read back from a request's context (None for
    // any other context).
    QVariant toContext() const;
    static DispatcherCommand fromContext(const QVariant &context);

    Action action = None;
    QString member;
    QString conference;
};

Q_DECLARE_METATYPE(DispatcherCommand)
