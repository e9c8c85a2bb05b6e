// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber tree: loading the server's list ("list_users"), each subscriber's role and groups
// ("user_data"), and the tree of the load built apart until its last groups reply is in. A list
// that suddenly names nobody is taken only once a second one confirms it.
#include "UserListModel.h"

#include "EslRequest.h"
#include "Globals.h"
#include "GroupCompare.h"
#include "UserCompare.h"

#include <QDebug>
#include <QTimer>

namespace {
const QString kNoGroup = QStringLiteral("Без группы");
const QString kNoReply = QStringLiteral("-ERR no reply\n");
// The context of the list request that confirms a list without subscribers.
const QString kConfirmation = QStringLiteral("confirmation");
} // namespace

UserListModel::UserEntry::UserEntry(const QStringList &fields)
{
    if (fields.size() != 8)
        return;
    userId = fields.at(0);
    context = fields.at(1);
    domain = fields.at(2);
    group = fields.at(3);
    contact = fields.at(4);
    callGroup = fields.at(5);
    displayName = fields.at(6);
    callerIdNumber = fields.at(7);
    registered = !contact.startsWith(QLatin1String("error/"));
    if (displayName.isEmpty())
        displayName = userId + QLatin1Char('@') + domain;
}

QString UserListModel::listUsersRequest()
{
    return QStringLiteral("api list_users\n\n");
}

QString UserListModel::userDataRequest(const QString &uri, const QString &attribute)
{
    return QStringLiteral("api user_data %1 attr %2\n\n").arg(uri, attribute);
}

bool UserListModel::isCommandSafe(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

QStringList UserListModel::listUsersFields(const QString &line)
{
    constexpr int kFields = 8;
    constexpr int kName = 6; // effective_caller_id_name, between six fields and the caller id number
    QStringList fields = line.split(QLatin1Char('|'));
    if (fields.size() < kFields)
        return QStringList();
    if (fields.size() > kFields) {
        const QString name = fields.mid(kName, fields.size() - kFields + 1).join(QLatin1Char('|'));
        fields.erase(fields.begin() + kName, fields.end() - 1);
        fields.insert(kName, name);
    }
    return fields;
}

void UserListModel::sendRequest(const QString &text, const char *replySlot, const QVariant &context)
{
    sendEslRequest(this, text, replySlot, context);
}

void UserListModel::eslConnected()
{
    sendRequest(listUsersRequest(), "userListReceived", QVariant());
}

void UserListModel::confirmEmptyList()
{
    sendRequest(listUsersRequest(), "userListReceived", kConfirmation);
}

void UserListModel::userListReceived(QString res, QVariant ctx)
{
    // A server always answers list_users with at least its header line: an empty text means the link
    // dropped. Emptying the tree then would also silently withdraw the warnings about watched
    // subscribers; keep everything until the reconnection reloads the list.
    if (res.isEmpty()) {
        qWarning().noquote() << "UserListModel::userListReceived(): no answer from the server, list kept";
        return;
    }
    // Every list begins with its header line of eight columns. Anything else is the server refusing
    // (an error text): the tree and the warnings stay, and the conference list is asked for all the same.
    if (res.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char('|')).size() != 8) {
        qWarning().noquote()
            << "UserListModel::userListReceived(): no subscriber list from the server, list kept:"
            << res.trimmed();
        ensureOwnEntry();
        emit userListReloaded();
        return;
    }

    QList<QStringList> rows;
    const QStringList lines = res.split(QLatin1Char('\n'));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = listUsersFields(lines.at(i));
        if (!fields.isEmpty())
            rows << fields;
        // The server's output ends with a blank line and "+OK".
        else if (!lines.at(i).isEmpty() && lines.at(i) != QLatin1String("+OK"))
            qWarning().noquote() << "UserListModel::userListReceived(): unreadable subscriber line:"
                                 << lines.at(i);
    }
    // While its SIP stack restarts the server lists nobody, and announces the reload before its
    // subscribers are back: such a list is taken only when a second one a moment later says the same,
    // so that a restart neither empties the tree for a moment nor withdraws the warnings (and raises
    // them anew, sounding an alarm the dispatcher had silenced).
    if (rows.isEmpty() && !users.isEmpty() && ctx.toString() != kConfirmation) {
        qWarning().noquote() << "UserListModel::userListReceived(): the server lists no subscribers,"
                             << "list kept until a second list confirms it";
        unconfirmedEmptyList = true;
        if (!emptyListConfirmation->isActive())
            emptyListConfirmation->start();
        emit userListReloaded();
        return;
    }
    emptyListConfirmation->stop();
    unconfirmedEmptyList = false;

    QHash<QString, UserEntry> previous = users;
    users.clear();
    startLoad();
    // Subscribers whose rows, standing until the load is in, now show otherwise.
    QSet<QString> shownOtherwise;

    for (const QStringList &fields : qAsConst(rows)) {
        // Such an address would change the meaning of the user_data command it is spliced into.
        if (!isCommandSafe(fields.at(0)) || !isCommandSafe(fields.at(2))) {
            qDebug().noquote()
                << "UserListModel::userListReceived(): skipping user with unusable id or domain:"
                << fields.at(0) + QLatin1Char('@') + fields.at(2);
            continue;
        }
        const QString uri = fields.at(0) + QLatin1Char('@') + fields.at(2);
        const bool listedBefore = users.contains(uri);
        const UserEntry entry(fields);
        const QHash<QString, UserEntry> &shown = listedBefore ? users : previous;
        const QString staleWarning = renamedWarning(shown, uri, entry);
        const auto before = shown.constFind(uri);
        if (before != shown.constEnd() &&
            (before->displayName != entry.displayName || before->registered != entry.registered ||
             before->callState != entry.callState))
            shownOtherwise.insert(uri);
        users.insert(uri, entry);
        previous.remove(uri);
        if (fields.at(2) == serverHost) {
            // The server lists a subscriber once per directory group: ask once, or every group
            // reply would place the subscriber again.
            if (!listedBefore) {
                sendRequest(userDataRequest(uri, QStringLiteral("role")), "userRoleReceived", uri);
                sendRequest(userDataRequest(uri, QStringLiteral("groups")), "userGroupsReceived", uri);
                ++pendingGroupReplies;
            }
            // A warning is withdrawn by its text: the one raised under the old name goes first.
            if (!staleWarning.isEmpty())
                emit clearWarning(staleWarning);
            updateWarning(uri);
        }
    }

    // The tree stands until the load's groups are in; only what the server no longer lists goes now.
    removeUnlisted();
    ensureOwnEntry();
    repaintRowsOf(shownOtherwise);
    if (pendingGroupReplies == 0)
        finishLoad();

    emit userListReloaded();

    // A watched subscriber the server no longer lists is not warned about any more.
    for (auto it = previous.constBegin(); it != previous.constEnd(); ++it) {
        if (mandatoryUsers.contains(it.key()) && !it->registered)
            emit clearWarning(warningText(it->displayName, it.key()));
    }
}

void UserListModel::userRoleReceived(QString res, QVariant ctx)
{
    const QString uri = ctx.toString();
    if (res == kNoReply || res.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
        return;
    int role;
    if (res.compare(QLatin1String("dispatcher"), Qt::CaseInsensitive) == 0) {
        role = 1;
    } else if (res.compare(QLatin1String("technician"), Qt::CaseInsensitive) == 0) {
        role = 2;
    } else {
        qWarning().noquote() << "UserListModel::userRoleReceived(): user" << uri << "has unknown role" << res;
        return;
    }
    auto it = users.find(uri);
    if (it == users.end()) {
        qCritical().noquote() << "UserListModel::userRoleReceived(): user" << uri
                              << "not found in 'users' hash";
        return;
    }
    it->role = role;
}

UserListModel::UserTreeItem *UserListModel::findGroup(const UserTreeItem *parent, const QString &name)
{
    // Only group rows count: a subscriber must never land below the own entry.
    for (UserTreeItem *item : parent->children) {
        if (!item->children.isEmpty() && item->name == name)
            return item;
    }
    return nullptr;
}

void UserListModel::userGroupsReceived(QString res, QVariant ctx)
{
    const QString uri = ctx.toString();
    // Replies are answered in the order they were asked for: those of a load that a later list
    // replaced come first, and belong to no tree.
    if (staleGroupReplies > 0 || !loading) {
        staleGroupReplies = qMax(0, staleGroupReplies - 1);
        if (!users.contains(uri))
            qCritical().noquote() << "UserListModel::userGroupsReceived(): user" << uri
                                  << "not found in 'users' hash";
        return;
    }
    QStringList groups;
    if (res != kNoReply)
        groups = res.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (groups.isEmpty())
        groups << kNoGroup;
    placeInGroups(uri, groups);
    // This one may end the load.
    if (--pendingGroupReplies <= 0)
        finishLoad();
}

void UserListModel::placeInGroups(const QString &uri, const QStringList &groups)
{
    const auto it = users.constFind(uri);
    if (it == users.constEnd()) {
        qCritical().noquote() << "UserListModel::userGroupsReceived(): user" << uri
                              << "not found in 'users' hash";
        return;
    }
    const QString name = it->displayName;

    for (const QString &rawGroup : groups) {
        const QString group = rawGroup.trimmed();
        UserTreeItem *groupItem = findGroup(loading, group);
        if (!groupItem) {
            groupItem = insertSorted(group, GroupCompare(Qt::DisplayRole), loading);
            groupItem->name = group;
        }
        UserTreeItem *userItem = insertSorted(name, UserCompare(Qt::DisplayRole), groupItem);
        userItem->name = uri;
        userItem->displayName = name;
    }
}

UserListModel::UserTreeItem *UserListModel::insertSorted(const QString &text, const RowCompare &compare,
                                                         UserTreeItem *parent)
{
    const QList<UserTreeItem *> &rows = parent->children;
    int row = 0;
    if (compare.keepsRowsSorted()) {
        // The first row the new one belongs before, by halving: the answers run false, then true.
        int count = rows.size();
        while (count > 0) {
            const int half = count / 2;
            const UserTreeItem *existing = rows.at(row + half);
            if (compare.before(text, !existing->children.isEmpty(), existing->shownText())) {
                count = half;
            } else {
                row += half + 1;
                count -= half + 1;
            }
        }
    } else {
        for (const int count = rows.size(); row < count; ++row) {
            const UserTreeItem *existing = rows.at(row);
            if (compare.before(text, !existing->children.isEmpty(), existing->shownText()))
                break;
        }
    }
    auto *item = new UserTreeItem(QString(), parent);
    parent->children.insert(row, item);
    return item;
}

void UserListModel::startLoad()
{
    staleGroupReplies += pendingGroupReplies;
    pendingGroupReplies = 0;
    delete loading;
    loading = new UserTreeItem(rootItem->name);
}

void UserListModel::finishLoad()
{
    UserTreeItem *loaded = loading;
    loading = nullptr;
    loaded->children.prepend(new UserTreeItem(dispatcherUri, loaded));
    mergeRows(rootItem, loaded);
    // What stayed in the loaded tree are the twins of rows the shown tree kept.
    delete loaded;
    // The tree stands until the next load: events find their rows' positions at once.
    rootItem->numberChildren();
    repaintGroups();
}

void UserListModel::ensureOwnEntry()
{
    if (rowCount() > 0 && rootItem->children.first()->children.isEmpty()) {
        if (rootItem->children.first()->name != dispatcherUri)
            setData(index(0, 0), dispatcherUri, Qt::DisplayRole);
        return;
    }
    if (insertRow(0))
        setData(index(0, 0), dispatcherUri, Qt::DisplayRole);
}
