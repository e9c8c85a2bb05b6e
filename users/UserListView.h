// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>
#include <QSet>
#include <QString>
#include <QTreeView>

#include <functional>

class SubscriberContextMenu;

// The subscriber tree of the main window: groups and subscribers painted by UserListItemDelegate,
// filtered by text and registration, searched by typing, dragged onto conferences. It asks the window
// to call the selected subscribers into the current conference and to show a subscriber's profile.
// The window sets the model and makes the connections; the view needs nothing else.
class UserListView : public QTreeView
{
    Q_OBJECT
public:
    explicit UserListView(QWidget *parent = nullptr);

    bool showUnregistered() const { return unregisteredShown; }

    // Presses left of this x (viewport coordinates) open or close the row's group.
    static constexpr int expandZoneWidth = 41;
    static bool inExpandZone(int x) { return x < expandZoneWidth; }
    // Whether a subscriber row stays visible under a filter text (matched anywhere in the address or
    // the shown name, letter case ignored) and the show-unregistered switch.
    static bool subscriberMatches(const QString &filter, const QString &uri, const QString &name,
                                  bool registered, bool unregisteredShown);
    // Type-ahead: the text searched for after `typed` arrives `sinceLastKey` ms after the previous
    // key (-1: no key before), and the key a text is searched with.
    static constexpr qint64 searchPauseMs = 1000;
    static QString nextSearchText(const QString &searchText, const QString &typed, qint64 sinceLastKey);
    static QString searchKey(const QString &searchText);

    // The monotonic clock (ms) that times the pauses between type-ahead keys; tests set their own.
    void setSearchClock(std::function<qint64()> clock) { searchClock = std::move(clock); }

    void keyboardSearch(const QString &search) override;

public slots:
    void setFilter(QString filter);
    void setFilter();
    void setShowUnregistered(bool show);
    void showHideAllUsersGroup();
    void onCustomContextMenu(QPoint pos);
    void copyDisplayName();
    void copyUserName();
    void copyURI();
    void callToConference();
    void userInfoSelected();

signals:
    void callToConference(QSet<QString> uris);
    void userInformation(QString uri);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool applyFilter(const QString &filter, const QModelIndex &parent);
    bool userMatchesFilter(const QString &filter, const QModelIndex &index) const;
    QMenu *menuOf(QObject *action) const;

    SubscriberContextMenu *userMenu;
    QMenu *groupMenu;
    bool unregisteredShown = true;
    QString filter;
    QString searchText;
    qint64 lastSearchKey = -1;
    std::function<qint64()> searchClock;
};
