// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber tree: the server's registration and presence events, which change how a subscriber's
// rows show and raise or withdraw the warning about a watched one.
#include "UserListModel.h"

#include "Globals.h"

#include <QDebug>

// The address is taken from "user" and "host" on an expiry event and from "from-user" and
// "from-host" otherwise. Only the "sofia::register" subclass counts as registered, so an expiry or
// any other subclass marks the subscriber unregistered. For example, subclass "sofia::expire" with
// user "101" and host "pbx" gives "101@pbx", unregistered.
void UserListModel::registeredEvent(const EventSocketClient::Event &event)
{
    const QString subclass = event.value(QStringLiteral("Event-Subclass"));
    const bool expire = subclass == QLatin1String("sofia::expire");
    const QString uri =
        expire ? event.value(QStringLiteral("user")) + QLatin1Char('@') + event.value(QStringLiteral("host"))
               : event.value(QStringLiteral("from-user")) + QLatin1Char('@') +
                     event.value(QStringLiteral("from-host"));
    const bool registered = subclass == QLatin1String("sofia::register");

    auto it = users.find(uri);
    if (it == users.end()) {
        qCritical().noquote() << "UserListModel::registeredEvent(): user" << uri
                              << "not found in 'users' hash";
        return;
    }
    // An unchanged state returns here, so repeated events neither re-emit the warning nor repaint
    // the row.
    if (it->registered == registered)
        return;
    qInfo().noquote() << "У пользователя" << uri << "изменилось состояние регистрации:"
                      << (registered ? "зарегистрирован" : "не зарегистрирован");
    it->registered = registered;
    // Only a change to registered on the own address announces the dispatcher; an expiry of it
    // emits nothing.
    if (registered && uri == dispatcherUri)
        emit dispatcherRegistered();
    // updateWarning acts only for watched subscribers, raising or withdrawing by the text built
    // from the current name.
    updateWarning(uri);
    repaintUser(uri, true);
}

// Events without a call-info state are ignored. The new state is always stored in the entry, but
// the row is repainted only while the subscriber is registered.
void UserListModel::presenceEvent(const EventSocketClient::Event &event)
{
    const QString uri = event.value(QStringLiteral("from"));
    const QString state = event.value(QStringLiteral("presence-call-info-state"));
    if (state.isEmpty())
        return;
    auto it = users.find(uri);
    if (it == users.end()) {
        qCritical().noquote() << "UserListModel::presenceEvent(): user" << uri << "not found in 'users' hash";
        return;
    }
    if (it->callState == state)
        return;
    qInfo().noquote() << "У пользователя" << uri << "изменилось состояние:" << it->callState << "-->"
                      << state;
    it->callState = state;
    // An unregistered subscriber's row is left as it is; its new state waits in the entry.
    if (it->registered)
        repaintUser(uri, false);
}
