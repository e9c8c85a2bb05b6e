// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EventSocketClient.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <functional>

class QTimer;
class RowCompare;
class RowMerge;

// The subscriber tree: group rows with subscriber rows below them, and the dispatcher's own entry
// at the top. Rows carry only a name; everything else about a subscriber is read from `users`.
class UserListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Roles
    {
        UriRole = Qt::UserRole,
        RegisteredRole
    };

    // One subscriber as the server's "list_users" lists it.
    class UserEntry
    {
    public:
        UserEntry() = default;
        explicit UserEntry(const QStringList &fields);

        QString userId;
        QString context;
        QString domain;
        int role = 0; // 0 default, 1 dispatcher, 2 technician
        QString group;
        QString contact;
        QString callGroup;
        QString displayName;
        QString callerIdNumber;
        bool registered = false;
        QString callState = QStringLiteral("idle");
    };

    class UserTreeItem
    {
    public:
        explicit UserTreeItem(const QString &name = QString(), UserTreeItem *parent = nullptr)
            : name(name), parent(parent)
        {
        }
        ~UserTreeItem();
        UserTreeItem(const UserTreeItem &) = delete;
        UserTreeItem &operator=(const UserTreeItem &) = delete;

        // The row among its parent's children (0 without a parent). Rows move only when a load is
        // taken over or rows are removed, so the row last found is tried first.
        int row() const;
        // Lets every child know its row, for a tree that no longer changes.
        void numberChildren();
        void removeChildren(int start, int count);
        // The text the row shows: a group's name; a subscriber's display name.
        const QString &shownText() const { return children.isEmpty() ? displayName : name; }

        QList<UserTreeItem *> children;
        QString name;
        UserTreeItem *parent;
        // The display name of the subscriber `name` as the last load placed the row (empty when
        // unknown): what rows placed beside it are sorted by.
        QString displayName;

    private:
        mutable int rowHint = 0;
    };

    explicit UserListModel(const QString &rootName, QObject *parent = nullptr);
    ~UserListModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QString displayName(const QString &uri) const;
    bool isPrivileged(const QString &uri) const;
    void setMandatoryUserList(const QStringList &list);
    // Raises again the warning of every watched subscriber that is not registered: for a warning
    // panel that was not there when they were first raised (the window of a later sign-in period).
    void repeatWarnings();
    QSet<QString> mandatoryUserList() const { return mandatoryUsers; }
    // Read-only view of the subscribers of the last load (by address).
    const QHash<QString, UserEntry> &userEntries() const { return users; }

    // How long after a list without subscribers, while the tree holds some, the list is asked for
    // again to confirm it.
    static constexpr int kEmptyListConfirmationMs = 5000;
    // The last list named nobody while the tree holds subscribers: the tree is kept until a second
    // list confirms the first or names them again.
    bool awaitingConfirmation() const { return unconfirmedEmptyList; }

    // The drag format of subscriber addresses; the conference list accepts it.
    static QString uriMimeType();
    // Request texts sent to the event socket, built here only.
    static QString listUsersRequest();
    static QString userDataRequest(const QString &uri, const QString &attribute);
    // True when the text can be spliced into a command without changing its meaning.
    static bool isCommandSafe(const QString &text);
    static QString warningText(const QString &displayName, const QString &uri);
    // The eight fields of a subscriber line of "list_users", or none when the line is not one. The
    // server writes the values joined by '|' without escaping any: the display name, the only free
    // text among them, may hold '|' and then spans several fields.
    static QStringList listUsersFields(const QString &line);

public slots:
    void eslConnected();
    void registeredEvent(const EventSocketClient::Event &event);
    void presenceEvent(const EventSocketClient::Event &event);
    void userListReceived(QString res, QVariant ctx);
    void userGroupsReceived(QString res, QVariant ctx);
    void userRoleReceived(QString res, QVariant ctx);

signals:
    void userListReloaded();
    void setWarning(QString msg);
    void clearWarning(QString msg);
    void dispatcherRegistered();

protected:
    // Every request leaves through here (a seam for tests); the reply reaches the named slot.
    virtual void sendRequest(const QString &text, const char *replySlot, const QVariant &context);

private:
    UserTreeItem *itemFor(const QModelIndex &index) const;
    // The data of the own entry while the server does not list the dispatcher.
    QVariant ownEntryNotListed(const QString &uri, int role) const;
    // A new row below `parent`, placed where the comparator puts `text`; the caller names it.
    static UserTreeItem *insertSorted(const QString &text, const RowCompare &compare, UserTreeItem *parent);
    static UserTreeItem *findGroup(const UserTreeItem *parent, const QString &name);
    // Asks for the list again to confirm one that named nobody.
    void confirmEmptyList();
    // A load builds its tree apart from the shown one (`loading`), from its groups replies, and the
    // shown tree takes it over when the last reply is in: rows that stay keep their identity, so the
    // views keep their open groups, selection and scroll position through every reload.
    void startLoad();
    // Places the subscriber under each of its groups in the tree of the load under way.
    void placeInGroups(const QString &uri, const QStringList &groups);
    void finishLoad();
    // Makes the rows below `shown` those below `loaded`: rows that stay are kept (reordered when their
    // order changed), rows that come are moved over from `loaded`, rows that go are removed; the groups
    // that stay are merged in turn.
    void mergeRows(UserTreeItem *shown, UserTreeItem *loaded);
    void reorderRows(UserTreeItem *shown, const QList<UserTreeItem *> &before, const RowMerge &merge);
    // Removes the rows below `parent` for which `goes` holds, each run of them at once, from the last.
    void removeRowsWhere(UserTreeItem *parent, const std::function<bool(const UserTreeItem *)> &goes);
    // Removes at once the rows of subscribers the server no longer lists, and groups left without any.
    void removeUnlisted();
    // The own entry at the top, named by the dispatcher's address.
    void ensureOwnEntry();
    QModelIndex indexOf(UserTreeItem *item) const;
    // Tells the views that the noted group rows changed: a view paints a group's counters from its
    // members, and rows inserted below a closed group do not make it paint that group again.
    void repaintGroups();
    // Every row of the subscriber, in tree order: what a recursive search of the tree by address
    // finds, from the index beside the tree.
    QModelIndexList rowsOf(const QString &uri) const;
    void repaintUser(const QString &uri, bool withGroups);
    // Tells the views that the rows of these subscribers show otherwise: below each parent one change
    // over the span of its rows that did (a view takes a span at about the cost of one row), and the
    // groups, whose counters may have changed.
    void repaintRowsOf(const QSet<QString> &uris);
    // Keeps the index of rows by name: a row named, and rows (with everything below them) removed.
    void indexRow(UserTreeItem *item, const QString &oldName);
    void unindexRows(const UserTreeItem *item);
    // The warning text raised for a watched, unregistered subscriber under the name it had in
    // `earlier`, when `entry` renames it; empty otherwise.
    QString renamedWarning(const QHash<QString, UserEntry> &earlier, const QString &uri,
                           const UserEntry &entry) const;
    // Raises or withdraws the warning about a watched subscriber, as its registration stands now.
    void updateWarning(const QString &uri);

    QHash<QString, UserEntry> users;
    UserTreeItem *rootItem;
    QList<QIcon> stateIcons;
    QSet<QString> mandatoryUsers;
    // The groups reply of every subscriber of a load is awaited before the tree changes; the group
    // rows it changed are then repainted, once each.
    int pendingGroupReplies = 0;
    // Groups replies still to come for loads that a later list replaced: replies come in the order
    // they were asked for, so they come first.
    int staleGroupReplies = 0;
    UserTreeItem *loading = nullptr;
    QSet<UserTreeItem *> groupsToRepaint;
    QTimer *emptyListConfirmation;
    bool unconfirmedEmptyList = false;
    // Every row by its name, so that an event finds the rows of its subscriber without searching the
    // tree. Group rows are in it too (a group is named before its first member goes below it): only
    // rows without children are a subscriber's.
    QHash<QString, QList<UserTreeItem *>> rowsByName;
};
