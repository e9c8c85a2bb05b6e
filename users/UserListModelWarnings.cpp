// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber tree: warnings about watched subscribers that are not registered, raised and
// withdrawn by their text as registrations, names and the list of watched subscribers change.
#include "UserListModel.h"

#include "Globals.h"

#include <QDebug>

QString UserListModel::warningText(const QString &displayName, const QString &uri)
{
    // Both at once: a display name holding "%1" or "%2" must not take the address in.
    return QStringLiteral("Пользователь \"%1\" <%2> не зарегистрирован в сети").arg(displayName, uri);
}

// Returns the text of a warning still standing under a subscriber's earlier name, so it can be
// withdrawn before the new name's warning is raised. The result is empty when the address was
// absent from the earlier hash, was registered there (so no warning stood), kept its name, or is
// not watched.
QString UserListModel::renamedWarning(const QHash<QString, UserEntry> &earlier, const QString &uri,
                                      const UserEntry &entry) const
{
    const auto old = earlier.constFind(uri);
    if (old == earlier.constEnd() || old->registered || old->displayName == entry.displayName ||
        !mandatoryUsers.contains(uri))
        return QString();
    return warningText(old->displayName, uri);
}

void UserListModel::updateWarning(const QString &uri)
{
    if (!mandatoryUsers.contains(uri))
        return;
    const UserEntry &entry = users[uri];
    const QString text = warningText(entry.displayName, uri);
    // Each call emits for the current state only; registered withdraws the text and unregistered
    // raises it.
    if (entry.registered)
        emit clearWarning(text);
    else
        emit setWarning(text);
}

// An address without "@" gets the server host, so "101" with serverHost "pbx" becomes "101@pbx".
// Addresses watched before and still listed raise nothing anew. Newly watched unregistered ones
// get a warning, and dropped unregistered ones have theirs withdrawn.
void UserListModel::setMandatoryUserList(const QStringList &list)
{
    QSet<QString> previous = mandatoryUsers;
    mandatoryUsers.clear();
    for (QString uri : list) {
        if (!uri.contains(QLatin1Char('@')))
            uri += QLatin1Char('@') + serverHost;
        mandatoryUsers.insert(uri);
        // A successful remove means the address was already watched; leaving it out of previous
        // keeps it from the withdrawal loop below.
        if (previous.remove(uri))
            continue;
        const auto it = users.constFind(uri);
        if (it == users.constEnd())
            qCritical().noquote() << "UserListModel::setMandatoryUserList(): unknown user" << uri << "given";
        else if (!it->registered)
            emit setWarning(warningText(it->displayName, uri));
    }
    // What is left in previous is no longer watched.
    for (const QString &uri : qAsConst(previous)) {
        const auto it = users.constFind(uri);
        if (it == users.constEnd())
            qCritical().noquote() << "UserListModel::setMandatoryUserList(): unknown user" << uri << "given";
        else if (!it->registered)
            emit clearWarning(warningText(it->displayName, uri));
    }
}

void UserListModel::repeatWarnings()
{
    // Sorting raises the warnings in address order on every repeat instead of the hash's order.
    QStringList watched = mandatoryUsers.values();
    watched.sort();
    for (const QString &uri : qAsConst(watched)) {
        const auto it = users.constFind(uri);
        if (it != users.constEnd() && !it->registered)
            emit setWarning(warningText(it->displayName, uri));
    }
}
