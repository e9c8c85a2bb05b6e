// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber tree as a model: its rows and what they show, subscribers dragged from it, and the
// index of rows by name that events and loads find their rows by. Loading the server's list is in
// UserListModelLoad.cpp (taken over by the shown tree in UserListModelMerge.cpp), registration and
// presence events in UserListModelEvents.cpp, warnings about watched subscribers in
// UserListModelWarnings.cpp.
#include "UserListModel.h"

#include "Globals.h"

#include <QDataStream>
#include <QDebug>
#include <QMimeData>
#include <QTimer>

#include <algorithm>

// Each child is owned by its parent: deleting a row deletes the whole subtree below it.
UserListModel::UserTreeItem::~UserTreeItem()
{
    qDeleteAll(children);
}

// The cached rowHint is checked against the parent's list; only when it is out of range or points
// at another row is the list searched and the hint updated.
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

// An out-of-range start or a count of zero or less does nothing, and count is clipped to the rows
// that exist. takeAt(start) is repeated because each removal shifts the next row into start.
void UserListModel::UserTreeItem::removeChildren(int start, int count)
{
    if (start < 0 || start >= children.size() || count <= 0)
        return;
    count = qMin(count, children.size() - start);
    for (int i = 0; i < count; ++i)
        delete children.takeAt(start);
}

// data() indexes these eight icons: 0–3 are red, green, violet and blue for other subscribers, 4–7
// the same states for the dispatcher's own rows.
UserListModel::UserListModel(const QString &rootName, QObject *parent)
    : QAbstractItemModel(parent), rootItem(new UserTreeItem(rootName))
{
    emptyListConfirmation = new QTimer(this);
    emptyListConfirmation->setObjectName(QStringLiteral("emptyListConfirmation"));
    emptyListConfirmation->setSingleShot(true);
    emptyListConfirmation->setInterval(kEmptyListConfirmationMs);
    connect(emptyListConfirmation, &QTimer::timeout, this, &UserListModel::confirmEmptyList);
    for (const char *name : {"RedDot", "GreenDot", "VioletDot", "BlueDot", "RedDotForUser", "GreenDotForUser",
                             "VioletDotForUser", "BlueDotForUser"})
        stateIcons.append(QIcon(QStringLiteral(":/Data/%1.png").arg(QLatin1String(name))));
}

// The tree of a load under way is owned here as well as the shown one; deleting each one deletes
// all of its rows.
UserListModel::~UserListModel()
{
    delete loading;
    delete rootItem;
}

// An invalid index stands for the invisible root, so calls about the top level reach rootItem.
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
    // A row directly under the root gets an invalid parent index, which is what views expect for
    // the top level.
    UserTreeItem *parentItem = itemFor(index)->parent;
    if (!parentItem || parentItem == rootItem)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int UserListModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children.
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
    // A row with children is a group and shows only its name: it has no address, icon or tooltip.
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
        // Example: a registered dispatcher in state "idle" gets 1 + 4 = 5, the green icon of the
        // own entry; an unregistered one gets 0 + 4 = 4 whatever its call state.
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
        // Index 4: the unregistered icon of the own entry, which matches RegisteredRole false.
        return stateIcons.at(4);
    }
}

bool UserListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only DisplayRole renames a row; the new name is the address, and the index of rows by name
    // follows the change.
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

// Only registered subscribers are written, each address as a QString in the stream; a dragged
// group writes its registered members instead of itself.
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

// Every new row is inserted at `row`, so together they fill row to row + count - 1. Each starts
// with an empty name, which indexRow keeps out of the index until setData names it.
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
    // This check comes first, so an invalid request never removes a group. The case below removes
    // the group's own row from its parent, entering this method again one level up.
    if (row < 0 || count < 0 || row + count > parentItem->children.size())
        return false;
    // A group never stays empty: removing all of its subscribers removes the group row itself.
    if (parentItem != rootItem && row == 0 && count == parentItem->children.size())
        return removeRows(parentItem->row(), 1, this->parent(parent));
    // Removed groups leave the repaint set, which would otherwise keep pointers to rows deleted
    // below.
    if (parentItem == rootItem)
        for (int i = row; i < row + count; ++i)
            groupsToRepaint.remove(parentItem->children.at(i));
    // Removing every top-level row empties the index in one step instead of walking the whole
    // tree.
    if (parentItem == rootItem && row == 0 && count == parentItem->children.size())
        rowsByName.clear();
    else
        for (int i = row; i < row + count; ++i)
            unindexRows(parentItem->children.at(i));
    // The index and the repaint set are updated before the rows go, while the items still exist.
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

// An address the last load did not list shows as itself.
QString UserListModel::displayName(const QString &uri) const
{
    const auto it = users.constFind(uri);
    return it == users.constEnd() ? uri : it->displayName;
}

// Privileged means any role other than 0, the default; an unlisted address is never privileged.
bool UserListModel::isPrivileged(const QString &uri) const
{
    const auto it = users.constFind(uri);
    return it != users.constEnd() && it->role != 0;
}

QString UserListModel::uriMimeType()
{
    return QStringLiteral("application/x-useruri");
}

QModelIndex UserListModel::indexOf(UserTreeItem *item) const
{
    return item == rootItem ? QModelIndex() : createIndex(item->row(), 0, item);
}

// The row leaves the list of its old name, which is dropped once empty, and joins the list of its
// new name; an empty name is never indexed.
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

// Children go first, so a removed group also takes its members out of the index.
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
    // A group row may share the name but is skipped, since only childless rows are subscribers.
    for (UserTreeItem *item : *named) {
        if (!item->children.isEmpty())
            continue;
        // A top-level row at 0 gets the key (0,-1), and the third member of the group at row 3
        // gets (3,2): sorting these pairs gives tree order.
        if (item->parent == rootItem)
            rows.append({{item->row(), -1}, item});
        else
            rows.append({{item->parent->row(), item->row()}, item});
    }
    std::sort(rows.begin(), rows.end());
    QModelIndexList out;
    // The index row is the row within its own parent: the top-level row for a key of -1, otherwise
    // the row inside the group.
    for (const auto &row : qAsConst(rows))
        out << createIndex(row.first.second < 0 ? row.first.first : row.first.second, 0, row.second);
    return out;
}

void UserListModel::repaintUser(const QString &uri, bool withGroups)
{
    // withGroups also repaints each group that holds the subscriber, whose registered counter may
    // change.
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
        // Example: if members 2 and 5 of a group changed, one change over rows 2–5 is sent, rows 3
        // and 4 included, and then one for the group row.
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
