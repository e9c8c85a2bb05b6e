// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserListModel.h"

#include "EslRequest.h"
#include "Globals.h"
#include "GroupCompare.h"
#include "RowMerge.h"
#include "UserCompare.h"

#include <QDataStream>
#include <QDebug>
#include <QMimeData>
#include <QTimer>

#include <algorithm>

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

UserListModel::UserTreeItem::~UserTreeItem()
{
    qDeleteAll(children);
}

int UserListModel::UserTreeItem::row() const
{
    if (!parent)
        return 0;
    const QList<UserTreeItem *> &siblings = parent->children;
    if (rowHint >= siblings.size() || siblings.at(rowHint) != this)
        rowHint = siblings.indexOf(const_cast<UserTreeItem *>(this));
    return rowHint;
}

void UserListModel::UserTreeItem::numberChildren()
{
    for (int i = 0; i < children.size(); ++i) {
        children.at(i)->rowHint = i;
        children.at(i)->numberChildren();
    }
}

void UserListModel::UserTreeItem::removeChildren(int start, int count)
{
    if (start < 0 || start >= children.size() || count <= 0)
        return;
    count = qMin(count, children.size() - start);
    for (int i = 0; i < count; ++i)
        delete children.takeAt(start);
}

UserListModel::UserListModel(const QString &rootName, QObject *parent)
    : QAbstractItemModel(parent), rootItem(new UserTreeItem(rootName))
{
    emptyListConfirmation = new QTimer(this);
    emptyListConfirmation->setObjectName(QStringLiteral("emptyListConfirmation"));
    emptyListConfirmation->setSingleShot(true);
    emptyListConfirmation->setInterval(kEmptyListConfirmationMs);
    connect(emptyListConfirmation, &QTimer::timeout, this,
            [this] { sendRequest(listUsersRequest(), "userListReceived", kConfirmation); });
    for (const char *name : {"RedDot", "GreenDot", "VioletDot", "BlueDot", "RedDotForUser", "GreenDotForUser",
                             "VioletDotForUser", "BlueDotForUser"})
        stateIcons.append(QIcon(QStringLiteral(":/Data/%1.png").arg(QLatin1String(name))));
}

UserListModel::~UserListModel()
{
    delete loading;
    delete rootItem;
}

UserListModel::UserTreeItem *UserListModel::itemFor(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<UserTreeItem *>(index.internalPointer()) : rootItem;
}

QModelIndex UserListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column, itemFor(parent)->children.at(row));
}

QModelIndex UserListModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    UserTreeItem *parentItem = itemFor(index)->parent;
    if (!parentItem || parentItem == rootItem)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int UserListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return itemFor(parent)->children.size();
}

int UserListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant UserListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const UserTreeItem *item = itemFor(index);
    if (!item->children.isEmpty())
        return role == Qt::DisplayRole ? QVariant(item->name) : QVariant();

    const QString &uri = item->name;
    if (role == UriRole)
        return uri;
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ToolTipRole &&
        role != RegisteredRole)
        return QVariant();
    const auto it = users.constFind(uri);
    if (it == users.constEnd()) {
        // The own entry stands at the top whether or not the server lists the dispatcher.
        if (uri == dispatcherUri && item->parent == rootItem)
            return ownEntryNotListed(uri, role);
        // A row just inserted has no name until its creator sets it.
        if (!uri.isEmpty())
            qCritical().noquote() << "UserListModel::data(): user" << uri << "not found in 'users' hash";
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
        return it->displayName;
    case Qt::ToolTipRole:
        return it->displayName + QLatin1Char('\n') + uri;
    case RegisteredRole:
        return it->registered;
    default: {
        int icon = 3; // any other call state: blue
        if (!it->registered)
            icon = 0;
        else if (it->callState == QLatin1String("progressing"))
            icon = 2;
        else if (it->callState == QLatin1String("idle"))
            icon = 1;
        if (uri == dispatcherUri)
            icon += 4;
        return stateIcons.at(icon);
    }
    }
}

QVariant UserListModel::ownEntryNotListed(const QString &uri, int role) const
{
    // Shown by its address, as not registered: nothing the server said tells otherwise.
    switch (role) {
    case Qt::DisplayRole:
        return uri;
    case Qt::ToolTipRole:
        return uri + QLatin1Char('\n') + uri;
    case RegisteredRole:
        return false;
    default:
        return stateIcons.at(4);
    }
}

bool UserListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return false;
    UserTreeItem *item = itemFor(index);
    const QString oldName = item->name;
    item->name = value.toString();
    indexRow(item, oldName);
    // Kept with the row for placing rows beside it, which must not look it up at every step.
    const auto entry = users.constFind(item->name);
    item->displayName = entry == users.constEnd() ? QString() : entry->displayName;
    emit dataChanged(index, index, {});
    return true;
}

QVariant UserListModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

QStringList UserListModel::mimeTypes() const
{
    return {uriMimeType()};
}

QMimeData *UserListModel::mimeData(const QModelIndexList &indexes) const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QModelIndex &index : indexes) {
        if (!index.isValid())
            continue;
        const int children = rowCount(index);
        if (children > 0) {
            for (int i = 0; i < children; ++i) {
                const QModelIndex child = this->index(i, 0, index);
                if (child.data(RegisteredRole).toBool())
                    stream << child.data(UriRole).toString();
            }
        } else if (index.data(RegisteredRole).toBool()) {
            stream << index.data(UriRole).toString();
        }
    }
    auto *mime = new QMimeData;
    mime->setData(uriMimeType(), bytes);
    return mime;
}

bool UserListModel::insertRows(int row, int count, const QModelIndex &parent)
{
    UserTreeItem *parentItem = itemFor(parent);
    if (row < 0 || row > parentItem->children.size() || count < 0)
        return false;
    if (count == 0)
        return true;
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i)
        parentItem->children.insert(row, new UserTreeItem(QString(), parentItem));
    endInsertRows();
    return true;
}

bool UserListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (count == 0)
        return true;
    UserTreeItem *parentItem = itemFor(parent);
    if (row < 0 || count < 0 || row + count > parentItem->children.size())
        return false;
    // A group never stays empty: removing all of its subscribers removes the group row itself.
    if (parentItem != rootItem && row == 0 && count == parentItem->children.size())
        return removeRows(parentItem->row(), 1, this->parent(parent));
    if (parentItem == rootItem)
        for (int i = row; i < row + count; ++i)
            groupsToRepaint.remove(parentItem->children.at(i));
    if (parentItem == rootItem && row == 0 && count == parentItem->children.size())
        rowsByName.clear();
    else
        for (int i = row; i < row + count; ++i)
            unindexRows(parentItem->children.at(i));
    beginRemoveRows(parent, row, row + count - 1);
    parentItem->removeChildren(row, count);
    endRemoveRows();
    return true;
}

Qt::ItemFlags UserListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QString UserListModel::displayName(const QString &uri) const
{
    const auto it = users.constFind(uri);
    return it == users.constEnd() ? uri : it->displayName;
}

bool UserListModel::isPrivileged(const QString &uri) const
{
    const auto it = users.constFind(uri);
    return it != users.constEnd() && it->role != 0;
}

QString UserListModel::uriMimeType()
{
    return QStringLiteral("application/x-useruri");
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

QString UserListModel::warningText(const QString &displayName, const QString &uri)
{
    // Both at once: a display name holding "%1" or "%2" must not take the address in.
    return QStringLiteral("Пользователь \"%1\" <%2> не зарегистрирован в сети").arg(displayName, uri);
}

void UserListModel::sendRequest(const QString &text, const char *replySlot, const QVariant &context)
{
    sendEslRequest(this, text, replySlot, context);
}

void UserListModel::eslConnected()
{
    sendRequest(listUsersRequest(), "userListReceived", QVariant());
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

void UserListModel::repaintGroups()
{
    if (groupsToRepaint.isEmpty())
        return;
    QList<int> rows;
    for (const UserTreeItem *group : qAsConst(groupsToRepaint))
        rows << group->row();
    groupsToRepaint.clear();
    std::sort(rows.begin(), rows.end());
    for (const int row : qAsConst(rows)) {
        const QModelIndex group = index(row, 0);
        emit dataChanged(group, group, {Qt::DisplayRole});
    }
}

namespace {
// A row's identity across loads: a group by its name, a subscriber by its address.
QString rowKey(const UserListModel::UserTreeItem *item)
{
    return (item->children.isEmpty() ? QLatin1Char('s') : QLatin1Char('g')) + item->name;
}
QStringList rowKeys(const UserListModel::UserTreeItem *parent)
{
    QStringList keys;
    keys.reserve(parent->children.size());
    for (const UserListModel::UserTreeItem *item : parent->children)
        keys << rowKey(item);
    return keys;
}
} // namespace

void UserListModel::mergeRows(UserTreeItem *shown, UserTreeItem *loaded)
{
    const RowMerge merge(rowKeys(shown), rowKeys(loaded));
    const QList<UserTreeItem *> before = shown->children;
    const QModelIndex parent = indexOf(shown);
    if (merge.reorders())
        reorderRows(shown, before, merge);

    // Rows that come go in after the row that stays before them, so that once the rows that go are
    // removed the order is the loaded one; a group therefore never stands empty on the way.
    const QVector<int> &kept = merge.keptRows();
    int placed = 0; // staying rows passed
    int inserted = 0;
    int at = 0;
    for (int row = 0; row < kept.size();) {
        if (kept.at(row) >= 0) {
            at = merge.places().at(placed++) + inserted + 1;
            ++row;
            continue;
        }
        int end = row;
        while (end < kept.size() && kept.at(end) < 0)
            ++end;
        beginInsertRows(parent, at, at + end - row - 1);
        for (int i = row; i < end; ++i) {
            UserTreeItem *item = loaded->children.at(i);
            loaded->children[i] = nullptr;
            item->parent = shown;
            shown->children.insert(at + i - row, item);
            indexRow(item, QString());
            for (UserTreeItem *child : qAsConst(item->children))
                indexRow(child, QString());
            if (!item->children.isEmpty())
                groupsToRepaint.insert(item);
        }
        endInsertRows();
        inserted += end - row;
        at += end - row;
        row = end;
    }

    if (!merge.goneRows().isEmpty()) {
        QSet<const UserTreeItem *> going;
        for (const int row : merge.goneRows())
            going.insert(before.at(row));
        removeRowsWhere(shown, [&going](const UserTreeItem *item) { return going.contains(item); });
    }
    if (shown != rootItem && !merge.unchanged())
        groupsToRepaint.insert(shown);

    for (int row = 0; row < kept.size(); ++row) {
        if (kept.at(row) < 0)
            continue;
        UserTreeItem *item = before.at(kept.at(row));
        UserTreeItem *twin = loaded->children.at(row);
        item->displayName = twin->displayName;
        if (!item->children.isEmpty())
            mergeRows(item, twin);
    }
}

void UserListModel::reorderRows(UserTreeItem *shown, const QList<UserTreeItem *> &before,
                                const RowMerge &merge)
{
    const QModelIndex parent = indexOf(shown);
    const QList<QPersistentModelIndex> parents =
        parent.isValid() ? QList<QPersistentModelIndex>{parent} : QList<QPersistentModelIndex>();
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    // The staying rows take the places they held, in their new order.
    QVector<int> newRow(before.size(), -1);
    int place = 0;
    for (const int row : merge.keptRows()) {
        if (row < 0)
            continue;
        newRow[row] = merge.places().at(place++);
        shown->children[newRow.at(row)] = before.at(row);
    }
    QModelIndexList from, to;
    for (const QModelIndex &index : persistentIndexList()) {
        if (index.isValid() && itemFor(index)->parent == shown && newRow.at(index.row()) >= 0 &&
            newRow.at(index.row()) != index.row()) {
            from << index;
            to << createIndex(newRow.at(index.row()), index.column(), index.internalPointer());
        }
    }
    changePersistentIndexList(from, to);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

void UserListModel::removeRowsWhere(UserTreeItem *parent,
                                    const std::function<bool(const UserTreeItem *)> &goes)
{
    const QModelIndex parentIndex = indexOf(parent);
    for (int last = parent->children.size() - 1; last >= 0;) {
        if (!goes(parent->children.at(last))) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && goes(parent->children.at(first - 1)))
            --first;
        for (int row = first; row <= last; ++row) {
            groupsToRepaint.remove(parent->children.at(row));
            unindexRows(parent->children.at(row));
        }
        beginRemoveRows(parentIndex, first, last);
        parent->removeChildren(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
        if (parent != rootItem)
            groupsToRepaint.insert(parent);
    }
}

void UserListModel::removeUnlisted()
{
    const auto unlisted = [this](const UserTreeItem *item) { return !users.contains(item->name); };
    removeRowsWhere(rootItem, [&unlisted](const UserTreeItem *item) {
        return !item->children.isEmpty() &&
               std::all_of(item->children.cbegin(), item->children.cend(), unlisted);
    });
    for (UserTreeItem *group : qAsConst(rootItem->children))
        if (!group->children.isEmpty())
            removeRowsWhere(group, unlisted);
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

QModelIndex UserListModel::indexOf(UserTreeItem *item) const
{
    return item == rootItem ? QModelIndex() : createIndex(item->row(), 0, item);
}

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
    if (entry.registered)
        emit clearWarning(text);
    else
        emit setWarning(text);
}

void UserListModel::indexRow(UserTreeItem *item, const QString &oldName)
{
    if (oldName == item->name)
        return;
    if (!oldName.isEmpty()) {
        auto old = rowsByName.find(oldName);
        if (old != rowsByName.end() && old->removeOne(item) && old->isEmpty())
            rowsByName.erase(old);
    }
    if (!item->name.isEmpty())
        rowsByName[item->name].append(item);
}

void UserListModel::unindexRows(const UserTreeItem *item)
{
    for (const UserTreeItem *child : item->children)
        unindexRows(child);
    auto rows = rowsByName.find(item->name);
    if (rows != rowsByName.end() && rows->removeOne(const_cast<UserTreeItem *>(item)) && rows->isEmpty())
        rowsByName.erase(rows);
}

QModelIndexList UserListModel::rowsOf(const QString &uri) const
{
    const auto named = rowsByName.constFind(uri);
    if (named == rowsByName.constEnd())
        return {};
    // In tree order: by the row at the top level, then by the row within the group.
    QVector<std::pair<std::pair<int, int>, UserTreeItem *>> rows;
    for (UserTreeItem *item : *named) {
        if (!item->children.isEmpty())
            continue;
        if (item->parent == rootItem)
            rows.append({{item->row(), -1}, item});
        else
            rows.append({{item->parent->row(), item->row()}, item});
    }
    std::sort(rows.begin(), rows.end());
    QModelIndexList out;
    for (const auto &row : qAsConst(rows))
        out << createIndex(row.first.second < 0 ? row.first.first : row.first.second, 0, row.second);
    return out;
}

void UserListModel::repaintUser(const QString &uri, bool withGroups)
{
    for (const QModelIndex &row : rowsOf(uri)) {
        emit dataChanged(row, row, {Qt::DecorationRole});
        const QModelIndex group = row.parent();
        if (withGroups && group.isValid())
            emit dataChanged(group, group, {Qt::DisplayRole});
    }
}

void UserListModel::repaintRowsOf(const QSet<QString> &uris)
{
    if (uris.isEmpty())
        return;
    for (int row = 0; row < rowCount(); ++row) {
        const UserTreeItem *top = rootItem->children.at(row);
        const QModelIndex topIndex = index(row, 0);
        if (top->children.isEmpty()) {
            if (uris.contains(top->name))
                emit dataChanged(topIndex, topIndex, {});
            continue;
        }
        int first = -1;
        int last = -1;
        for (int member = 0; member < top->children.size(); ++member) {
            if (!uris.contains(top->children.at(member)->name))
                continue;
            first = first < 0 ? member : first;
            last = member;
        }
        if (first < 0)
            continue;
        emit dataChanged(index(first, 0, topIndex), index(last, 0, topIndex), {});
        emit dataChanged(topIndex, topIndex, {Qt::DisplayRole});
    }
}

void UserListModel::registeredEvent(const ESL2::Event &event)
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
    if (it->registered == registered)
        return;
    qInfo().noquote() << "У пользователя" << uri << "изменилось состояние регистрации:"
                      << (registered ? "зарегистрирован" : "не зарегистрирован");
    it->registered = registered;
    if (registered && uri == dispatcherUri)
        emit dispatcherRegistered();
    updateWarning(uri);
    repaintUser(uri, true);
}

void UserListModel::presenceEvent(const ESL2::Event &event)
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
    if (it->registered)
        repaintUser(uri, false);
}

void UserListModel::setMandatoryUserList(const QStringList &list)
{
    QSet<QString> previous = mandatoryUsers;
    mandatoryUsers.clear();
    for (QString uri : list) {
        if (!uri.contains(QLatin1Char('@')))
            uri += QLatin1Char('@') + serverHost;
        mandatoryUsers.insert(uri);
        if (previous.remove(uri))
            continue;
        const auto it = users.constFind(uri);
        if (it == users.constEnd())
            qCritical().noquote() << "UserListModel::setMandatoryUserList(): unknown user" << uri << "given";
        else if (!it->registered)
            emit setWarning(warningText(it->displayName, uri));
    }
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
    QStringList watched = mandatoryUsers.values();
    watched.sort();
    for (const QString &uri : qAsConst(watched)) {
        const auto it = users.constFind(uri);
        if (it != users.constEnd() && !it->registered)
            emit setWarning(warningText(it->displayName, uri));
    }
}
