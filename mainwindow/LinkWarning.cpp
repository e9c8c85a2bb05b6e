// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkWarning.h"

#include "ConferenceListModel.h"
#include "ErrorPanel.h"
#include "EventSocketClient.h"
#include "UserListModel.h"

// A pure transition on which apply() acts; it raises at most once per failure and withdraws only
// at the end of the path Down, SignedIn, subscribers, conferences.
LinkWarning::Change LinkWarning::next(Stage stage, Input input)
{
    switch (input) {
    case Input::LinkDown:
        // Raised only when leaving Clear, so further failures while down or awaiting the lists
        // raise nothing more, yet they send the stage back to Down and the lists must be reloaded
        // after the next sign-in.
        return {Stage::Down, stage == Stage::Clear, false};
    case Input::LinkClosed:
        return {Stage::Clear, false, stage != Stage::Clear};
    case Input::SignedIn:
        // A sign-in from Clear, such as the first one, changes nothing; after a failure it starts
        // the wait for the subscriber list.
        return {stage == Stage::Clear ? Stage::Clear : Stage::AwaitingSubscribers, false, false};
    case Input::SubscribersReloaded:
        // A subscriber list counts only right after the sign-in; in any other stage it leaves the
        // stage as it is.
        return {stage == Stage::AwaitingSubscribers ? Stage::AwaitingConferences : stage, false, false};
    case Input::SubscribersUnconfirmed:
        return {stage, false, false};
    case Input::ConferencesReloaded:
        // For example Down, SignedIn, SubscribersReloaded, ConferencesReloaded passes through
        // AwaitingSubscribers and AwaitingConferences to Clear, withdrawing only at this last
        // step.
        if (stage == Stage::AwaitingConferences)
            return {Stage::Clear, false, true};
        return {stage, false, false};
    }
    return {stage, false, false};
}

QString LinkWarning::text()
{
    return QStringLiteral("Нет связи с сервером FreeSwitch");
}

LinkWarning::LinkWarning(EventSocketClient *link, UserListModel *users, ConferenceListModel *conferences,
                         ErrorPanel *panel, QObject *parent)
    : QObject(parent), panel(panel)
{
    setObjectName(QStringLiteral("linkWarning"));
    if (link) {
        connect(link, &EventSocketClient::linkStateChanged, this, [this](LinkStatus::State state) {
            // Any state other than Down and SignedIn counts as a close on purpose.
            apply(state == LinkStatus::Down       ? Input::LinkDown
                  : state == LinkStatus::SignedIn ? Input::SignedIn
                                                  : Input::LinkClosed);
        });
        // A window built while the link is already down raises the warning now instead of waiting
        // for the next state change.
        if (link->isLinkDown())
            apply(Input::LinkDown);
    }
    if (users)
        connect(users, &UserListModel::userListReloaded, this, [this, users] {
            apply(users->awaitingConfirmation() ? Input::SubscribersUnconfirmed : Input::SubscribersReloaded);
        });
    if (conferences)
        connect(conferences, &ConferenceListModel::conferenceListReloaded, this,
                [this] { apply(Input::ConferencesReloaded); });
}

void LinkWarning::apply(Input input)
{
    // The stage moves even without a panel, so stage() follows the link either way.
    const Change change = next(current, input);
    current = change.stage;
    if (!panel)
        return;
    if (change.raise)
        panel->addUrgentError(text());
    if (change.withdraw)
        panel->removeError(text());
}
