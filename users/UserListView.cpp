// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserListView.h"

#include "SubscriberContextMenu.h"
#include "UserListItemDelegate.h"
#include "UserListModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>

#include <chrono>

namespace {
// A monotonic clock, unaffected by changes to the wall clock, measures the pause between search
// keys; the view keeps it as its search clock.
qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

UserListView::UserListView(QWidget *parent)
    : QTreeView(parent), userMenu(new SubscriberContextMenu(this)), groupMenu(new QMenu(this)),
      searchClock(steadyMilliseconds)
{
    // This lets the QSet<QString> carried by the callToConference signal pass through queued
    // connections.
    qRegisterMetaType<QSet<QString>>("QSet<QString>");
    setObjectName(QStringLiteral("userListView"));
    setHeaderHidden(true);
    setIconSize(QSize(24, 24));
    // The application style sheet sets it too; without it the branch marks would take presses.
    setIndentation(0);
    // A double click calls the selection instead, in mouseDoubleClickEvent.
    setExpandsOnDoubleClick(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Several subscribers and groups can be selected and called together.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTabKeyNavigation(false);
    setItemDelegate(new UserListItemDelegate(this));
    setDragDropMode(QAbstractItemView::DragOnly);
    // onCustomContextMenu picks the group or subscriber menu for the row under the pointer.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &UserListView::onCustomContextMenu);

    // Each action is owned by its menu, which is what menuOf later finds from the sender. The
    // action is named for lookup by objectName and is returned so a shortcut can be set on it.
    const auto addEntry = [this](QMenu *menu, const QString &text, const char *name,
                                 void (UserListView::*slot)()) {
        auto *action = new QAction(text, menu);
        action->setObjectName(QLatin1String(name));
        menu->addAction(action);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // Both menus open with the call of the selection; Enter is shown beside it but reaches the view
    // through keyPressEvent.
    const auto addCallEntry = [&](QMenu *menu) {
        addEntry(menu, QStringLiteral("Вызвать выбранных в текущую конференцию"), "callAction",
                 qOverload<>(&UserListView::callToConference))
            ->setShortcut(QKeySequence(Qt::Key_Enter));
        menu->addSeparator();
    };

    userMenu->setObjectName(QStringLiteral("userMenu"));
    addCallEntry(userMenu);
    addEntry(userMenu, QStringLiteral("Копировать отображаемое имя пользователя"), "copyDisplayNameAction",
             &UserListView::copyDisplayName);
    addEntry(userMenu, QStringLiteral("Копировать username пользователя"), "copyUserNameAction",
             &UserListView::copyUserName);
    addEntry(userMenu, QStringLiteral("Копировать URI пользователя"), "copyUriAction",
             &UserListView::copyURI);
    userMenu->addSeparator();
    addEntry(userMenu, QStringLiteral("Информация о пользователе"), "userInfoAction",
             &UserListView::userInfoSelected);

    groupMenu->setObjectName(QStringLiteral("groupMenu"));
    addCallEntry(groupMenu);
    // The group menu's title holds the group name, so copyURI, copying the title, copies the name.
    addEntry(groupMenu, QStringLiteral("Копировать имя группы"), "copyGroupNameAction",
             &UserListView::copyURI);
}

// Unregistered subscribers fail unless they are shown. An empty filter passes everyone else;
// otherwise a case-insensitive substring of the address or the name passes, so "iva" matches
// "Ivanov".
bool UserListView::subscriberMatches(const QString &filter, const QString &uri, const QString &name,
                                     bool registered, bool unregisteredShown)
{
    if (!unregisteredShown && !registered)
        return false;
    return filter.isEmpty() || uri.contains(filter, Qt::CaseInsensitive) ||
           name.contains(filter, Qt::CaseInsensitive);
}

// Typed text is appended only when the previous key came within searchPauseMs. A negative pause
// means there was no earlier key, and empty typed text starts over as empty.
QString UserListView::nextSearchText(const QString &searchText, const QString &typed, qint64 sinceLastKey)
{
    if (!typed.isEmpty() && sinceLastKey >= 0 && sinceLastKey <= searchPauseMs)
        return searchText + typed;
    return typed;
}

// A text made of one repeated letter, such as "aaa", is searched as "a", since rows beginning with
// that letter still match.
QString UserListView::searchKey(const QString &searchText)
{
    if (searchText.size() > 1 && searchText.count(searchText.at(0)) == searchText.size())
        return searchText.left(1);
    return searchText;
}

void UserListView::setFilter(QString filter)
{
    // An unchanged filter returns without walking the tree again.
    if (filter == this->filter)
        return;
    this->filter = filter;
    applyFilter(this->filter, QModelIndex());
}

void UserListView::setFilter()
{
    setFilter(QString());
}

void UserListView::setShowUnregistered(bool show)
{
    if (show == unregisteredShown)
        return;
    unregisteredShown = show;
    applyFilter(filter, QModelIndex());
}

bool UserListView::userMatchesFilter(const QString &filter, const QModelIndex &index) const
{
    if (!index.isValid())
        return false;
    return subscriberMatches(filter, index.data(UserListModel::UriRole).toString(), index.data().toString(),
                             index.data(UserListModel::RegisteredRole).toBool(), unregisteredShown);
}

// A group counts as visible when any row below it is, found recursively. While a filter is set,
// visible groups are expanded so their matches show; clearing the filter collapses nothing. The
// result tells the caller whether anything under parent is visible.
bool UserListView::applyFilter(const QString &filter, const QModelIndex &parent)
{
    const QAbstractItemModel *m = model();
    if (!m)
        return false;
    bool anyVisible = false;
    for (int row = 0; row < m->rowCount(parent); ++row) {
        const QModelIndex index = m->index(row, 0, parent);
        // Rows with children are groups; the rest are subscribers.
        const bool group = m->rowCount(index) > 0;
        const bool visible = group ? applyFilter(filter, index) : userMatchesFilter(filter, index);
        setRowHidden(row, parent, !visible);
        if (visible && group && !filter.isEmpty())
            expand(index);
        anyVisible = anyVisible || visible;
    }
    return anyVisible;
}

void UserListView::keyboardSearch(const QString &search)
{
    const QAbstractItemModel *m = model();
    if (!m || m->rowCount() == 0)
        return;
    QModelIndex start = currentIndex().isValid() ? currentIndex() : m->index(0, 0);

    const qint64 now = searchClock();
    // Before the first key lastSearchKey is negative, and -1 is passed in place of a pause.
    searchText = nextSearchText(searchText, search, lastSearchKey < 0 ? -1 : now - lastSearchKey);
    lastSearchKey = now;
    const QString key = searchKey(searchText);

    // From the current row's siblings outwards to the top level; the current row is a candidate too.
    const Qt::MatchFlags flags = Qt::MatchStartsWith | Qt::MatchWrap | Qt::MatchRecursive;
    QModelIndexList found;
    // Each pass tries the display text first and then the address, matching with wrap from start
    // through its siblings and their children. When nothing is found, the search moves up one
    // level and ends after the try made above the top level.
    for (;;) {
        found = m->match(start, Qt::DisplayRole, key, 1, flags);
        if (found.isEmpty())
            found = m->match(start, UserListModel::UriRole, key, 1, flags);
        if (!found.isEmpty() || !start.isValid())
            break;
        start = start.parent();
    }
    if (!found.isEmpty())
        selectionModel()->setCurrentIndex(found.first(), QItemSelectionModel::NoUpdate);
}

// All top-level rows toggle together: if any is expanded, all collapse; otherwise all expand.
void UserListView::showHideAllUsersGroup()
{
    const QAbstractItemModel *m = model();
    if (!m)
        return;
    QModelIndexList rows;
    bool anyExpanded = false;
    for (int row = 0; row < m->rowCount(); ++row) {
        rows << m->index(row, 0);
        anyExpanded = anyExpanded || isExpanded(rows.last());
    }
    for (const QModelIndex &index : qAsConst(rows))
        setExpanded(index, !anyExpanded);
}

void UserListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // With zero indentation the branch marks take no presses, so a press inside the expand zone
    // toggles the row here before the base class selects it.
    if (index.isValid() && inExpandZone(event->pos().x()))
        setExpanded(index, !isExpanded(index));
    QTreeView::mousePressEvent(event);
}

void UserListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The selection called is the one the first press of the double click made.
    callToConference();
    QTreeView::mouseDoubleClickEvent(event);
}

void UserListView::keyPressEvent(QKeyEvent *event)
{
    // The base class handles navigation first; both Return and the keypad Enter then call the
    // selection.
    QTreeView::keyPressEvent(event);
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return)
        callToConference();
}

void UserListView::onCustomContextMenu(QPoint pos)
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return;
    // The position comes in the viewport's coordinates.
    const QPoint at = viewport()->mapToGlobal(pos);
    const QString uri = index.data(UserListModel::UriRole).toString();
    // Group rows carry no address. The subscriber menu gets the address as its title, which the
    // copy and information slots read back.
    if (uri.isEmpty()) {
        groupMenu->setTitle(index.data().toString());
        groupMenu->exec(at);
    } else {
        userMenu->setTitle(uri);
        userMenu->setIndex(index);
        userMenu->exec(at);
    }
}

// This returns the menu owning the action that sent the signal, or null when the sender is no
// action or its parent widget is no menu.
QMenu *UserListView::menuOf(QObject *action) const
{
    const auto *sent = qobject_cast<QAction *>(action);
    return sent ? qobject_cast<QMenu *>(sent->parentWidget()) : nullptr;
}

void UserListView::copyDisplayName()
{
    // Only the subscriber menu remembers an index, so only its entry copies a display name.
    const auto *menu = qobject_cast<SubscriberContextMenu *>(menuOf(sender()));
    if (menu && menu->index().isValid())
        QApplication::clipboard()->setText(menu->index().data().toString());
}

void UserListView::copyUserName()
{
    if (const auto *menu = qobject_cast<SubscriberContextMenu *>(menuOf(sender())))
        QApplication::clipboard()->setText(menu->title().split(QLatin1Char('@')).first());
}

void UserListView::copyURI()
{
    if (const QMenu *menu = menuOf(sender()))
        QApplication::clipboard()->setText(menu->title());
}

void UserListView::userInfoSelected()
{
    if (const QMenu *menu = menuOf(sender()))
        emit userInformation(menu->title());
}

// The call takes the registered subscribers selected directly, plus the registered direct members
// of selected groups. The set drops duplicates, such as a subscriber selected both alone and
// through its group. Nothing is emitted when no one qualifies.
void UserListView::callToConference()
{
    const QAbstractItemModel *m = model();
    QSet<QString> uris;
    const QModelIndexList selected = selectedIndexes();
    for (const QModelIndex &index : selected) {
        const int children = m->rowCount(index);
        if (children == 0) {
            if (index.data(UserListModel::RegisteredRole).toBool())
                uris.insert(index.data(UserListModel::UriRole).toString());
            continue;
        }
        for (int row = 0; row < children; ++row) {
            const QModelIndex member = m->index(row, 0, index);
            if (member.data(UserListModel::RegisteredRole).toBool())
                uris.insert(member.data(UserListModel::UriRole).toString());
        }
    }
    if (!uris.isEmpty())
        emit callToConference(uris);
}
