// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class ConferenceListModel;
class EventSocketClient;
class ErrorPanel;
class UserListModel;

// The main window's warning that the event-socket link is down, on the warning panel (whose alarm
// sounds for it as for every warning), where it goes ahead of the other warnings: while the link is
// down the rest of the picture is not current. It is raised at the first failure after sign-in (refused,
// dropped, an attempt without an answer), or at once when the window comes while the link is down,
// and withdrawn once the client is signed in again and both lists have been reloaded after it: a
// subscriber list taken (not one naming nobody that waits for its confirmation), then the conference
// list. A link closed on purpose is not down.
class LinkWarning : public QObject
{
    Q_OBJECT
public:
    enum class Stage
    {
        Clear,
        Down,
        AwaitingSubscribers, // signed in again, the subscriber list not taken yet
        AwaitingConferences  // ... and then the conference list not answered yet
    };
    enum class Input
    {
        LinkDown,
        SignedIn,
        LinkClosed, // closed on purpose, or opened afresh
        SubscribersReloaded,
        SubscribersUnconfirmed, // a list naming nobody, kept until a second one confirms it
        ConferencesReloaded
    };
    struct Change
    {
        Stage stage;
        bool raise;
        bool withdraw;
    };
    static Change next(Stage stage, Input input);
    static QString text();

    // Any of the four may be null (nothing is heard from it).
    LinkWarning(EventSocketClient *link, UserListModel *users, ConferenceListModel *conferences,
                ErrorPanel *panel, QObject *parent);

    Stage stage() const { return current; }

private:
    void apply(Input input);

    ErrorPanel *panel;
    Stage current = Stage::Clear;
};
