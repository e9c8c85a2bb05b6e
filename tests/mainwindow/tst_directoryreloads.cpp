// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber tree and the warning panel of the real window through the server's directory
// reloads, over the stand-in server: a RELOADXML (the server's, or the one the console's own save of a
// subscriber causes), a reconnection of the event socket and a restart of the server's SIP stack. The
// dispatcher's place in the tree (open groups, selected rows, current row, scroll position) and the
// selected conference stay; rows the server no longer lists go. A restart of the SIP stack first lists
// nobody: the tree and the warnings stay until the list asked for again says the same.
#include "ConferencePage.h"
#include "ErrorPanel.h"
#include "Globals.h"
#include "UserListModel.h"
#include "UserListView.h"
#include "XMLConfig.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QString kBack = QStringLiteral("back");

// A row of the tree as text: "<group>" for a group, "<group>/<id>" for a subscriber in it, "*<id>" for
// the own entry.
QString rowText(const QModelIndex &index)
{
    const QString id = index.data(UserListModel::UriRole).toString().section(QLatin1Char('@'), 0, 0);
    if (!index.isValid())
        return QString();
    if (id.isEmpty())
        return index.data().toString();
    return index.parent().isValid() ? index.parent().data().toString() + QLatin1Char('/') + id
                                    : QLatin1Char('*') + id;
}

// What the dispatcher sees of the subscriber tree and the conference list.
struct Place
{
    QStringList open;
    QStringList selected;
    QString current;
    int scroll = -1;
    QString conference;

    bool operator==(const Place &o) const
    {
        return open == o.open && selected == o.selected && current == o.current && scroll == o.scroll &&
               conference == o.conference;
    }
};

char *toString(const Place &p)
{
    return QTest::toString(QStringLiteral("open: %1; selected: %2; current: %3; scroll: %4; conference: %5")
                               .arg(p.open.join(','), p.selected.join(','), p.current)
                               .arg(p.scroll)
                               .arg(p.conference));
}

} // namespace

class tst_directoryreloads : public QObject
{
    Q_OBJECT

    std::unique_ptr<ConferencePage> f;

    UserListView *tree() const { return f->find<UserListView>(QStringLiteral("userView")); }
    ErrorPanel *panel() const { return f->find<ErrorPanel>(QStringLiteral("errorPanel")); }
    UserListModel *users() const { return f->console.users; }

    QModelIndex row(const QString &text) const
    {
        const QString group = text.section(QLatin1Char('/'), 0, 0);
        for (int r = 0; r < users()->rowCount(); ++r) {
            const QModelIndex top = users()->index(r, 0);
            if (top.data().toString() != group || !users()->hasChildren(top))
                continue;
            if (!text.contains(QLatin1Char('/')))
                return top;
            for (int m = 0; m < users()->rowCount(top); ++m)
                if (rowText(users()->index(m, 0, top)) == text)
                    return users()->index(m, 0, top);
        }
        return QModelIndex();
    }

    Place place() const
    {
        Place p;
        for (int r = 0; r < users()->rowCount(); ++r)
            if (tree()->isExpanded(users()->index(r, 0)))
                p.open << rowText(users()->index(r, 0));
        for (const QModelIndex &index : tree()->selectionModel()->selectedIndexes())
            p.selected << rowText(index);
        p.selected.sort();
        p.current = rowText(tree()->currentIndex());
        p.scroll = tree()->verticalScrollBar()->value();
        QString conference;
        if (f->find<ConferenceListView>(QStringLiteral("conferenceView"))->selectedConference(conference))
            p.conference = conference;
        return p;
    }

    // The dispatcher opens groups, selects rows as clicks with Ctrl do (the last one current), scrolls
    // and picks a conference.
    void takePlace(const QStringList &open, const QStringList &selected, const QString &conference)
    {
        tree()->collapseAll();
        tree()->clearSelection();
        for (const QString &group : open)
            tree()->expand(row(group));
        for (const QString &text : selected)
            tree()->selectionModel()->setCurrentIndex(row(text), QItemSelectionModel::Select);
        tree()->doItemsLayout();
        QScrollBar *bar = tree()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        f->select(conference);
    }

    int asked(const char *command) const
    {
        int n = 0;
        for (const QByteArray &c : f->server.receivedCommands())
            n += c.startsWith(command);
        return n;
    }

    QTimer *confirmation() const
    {
        return users()->findChild<QTimer *>(QStringLiteral("emptyListConfirmation"));
    }

    // The whole directory back in the tree, with the product's intervals, and the panel warning about
    // the watched subscriber, its sound silenced.
    void directoryBack()
    {
        confirmation()->setInterval(UserListModel::kEmptyListConfirmationMs);
        f->console.link->setIntervalsForTesting(5000, 10000, 500);
        f->network.subscribers() = fullDirectory;
        if (f->network.sipStackIsDown())
            f->network.startSipStack();
        else if (userTreeText(*users()) != fullTree)
            QVERIFY(f->reload());
        QTRY_COMPARE_WITH_TIMEOUT(userTreeText(*users()), fullTree, 30000);
        QVERIFY(f->settle());
        QTRY_COMPARE(panel()->queuedErrors(), QStringList{warning});
        if (!panel()->isMuted())
            QTest::mouseClick(panel(), Qt::LeftButton, {}, ErrorPanel::muteZone(panel()->rect()).center());
        QVERIFY(panel()->isMuted());
    }

    QStringList directory;
    QList<FreeSwitchNetwork::Subscriber> fullDirectory;
    QStringList fullTree;
    const QString warning =
        QStringLiteral("Пользователь \"Борис\" <2001@127.0.0.1> не зарегистрирован в сети");

private slots:
    void initTestCase()
    {
        // Three groups long enough to scroll through, one short, and one subscriber in two groups.
        directory = QStringList{"100|Диспетчер|Смена|1|dispatcher", "2001|Борис|Альфа;Бета|0|"};
        for (int i = 0; i < 45; ++i)
            directory << QStringLiteral("%1|Абонент %2|%3|%4|")
                             .arg(3000 + i)
                             .arg(i, 2, 10, QLatin1Char('0'))
                             .arg(QStringList{"Альфа", "Бета", "Гамма"}.at(i % 3))
                             .arg(i % 4 ? 1 : 0);
        f.reset(new ConferencePage);
        config.WarningForUser = QStringList{"2001"};
        QVERIFY(f->open(directory));
        fullDirectory = f->network.subscribers();
        fullTree = userTreeText(*users());
        QCOMPARE(fullTree.size(), 5);
        // A withdrawn warning leaves the panel once shown for 100 ms instead of five seconds.
        panel()->findChild<QTimer *>(QStringLiteral("minimumTimer"))->setInterval(100);
    }
    void cleanupTestCase()
    {
        f.reset();
        config.WarningForUser.clear();
    }
    void init() { directoryBack(); }

    // Nothing changed in the network: after the reload the dispatcher's place is where it was.
    void reloadKeepsThePlace_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("the server reloads its configuration") << "RELOADXML";
        QTest::newRow("the console reloads it after a save") << "console";
        QTest::newRow("the event socket reconnects") << "reconnect";
        QTest::newRow("the SIP stack restarts") << "sofia";
    }
    void reloadKeepsThePlace()
    {
        QFETCH(QString, trigger);
        takePlace({"Альфа", "Гамма"}, {"Бета", "Альфа/3003", "Гамма/3005", "Гамма/3038"}, "5001");
        const Place before = place();
        QCOMPARE(before.open, (QStringList{"Альфа", "Гамма"}));
        QCOMPARE(before.selected.size(), 4);
        QCOMPARE(before.current, QStringLiteral("Гамма/3038"));
        QVERIFY(before.scroll > 0);
        const int groupsAsked = asked("api user_data ");
        const int conferenceLists = asked("api conference xml_list");
        const int lists = asked("api list_users");
        QSignalSpy reloaded(users(), &UserListModel::userListReloaded);

        if (trigger == "RELOADXML") {
            f->network.reloadXml();
        } else if (trigger == "console") {
            // What a save ends with: the window's own "api reloadxml", which the server answers and
            // announces with RELOADXML.
            f->window->reloadXml();
        } else if (trigger == "reconnect") {
            f->console.link->setIntervalsForTesting(5000, 300, 500);
            f->server.resetConnections();
        } else {
            f->network.restartSipStack(200);
        }
        // The SIP stack first lists nobody, then everyone: two lists.
        const int loads = trigger == "sofia" ? 2 : 1;
        QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() >= loads && asked("api list_users") >= lists + loads &&
                                     asked("api conference xml_list") >= conferenceLists + loads,
                                 30000);
        QVERIFY(f->settle());
        // The directory was read again, groups and all.
        QCOMPARE(asked("api user_data "), groupsAsked + 2 * (directory.size()));
        QVERIFY(!confirmation()->isActive());
        QCOMPARE(userTreeText(*users()), fullTree);
        QCOMPARE(place(), before);
        QVERIFY(f->boxes.isEmpty());
    }

    // The directory changed while the console did not look: rows that are no longer listed lose their
    // selection, a group no longer there is forgotten (it comes back closed), a renamed subscriber
    // keeps its selection in its new place, and the rest stays.
    void reloadAfterChanges()
    {
        takePlace({"Альфа", "Бета", "Гамма"}, {"Альфа/3000", "Бета/3001", "Гамма/3002", "Гамма/3005"},
                  "5001");
        const Place before = place();
        QList<FreeSwitchNetwork::Subscriber> &subscribers = f->network.subscribers();
        for (int i = subscribers.size() - 1; i >= 0; --i) {
            FreeSwitchNetwork::Subscriber &s = subscribers[i];
            if (s.id == "3000") {
                subscribers.removeAt(i); // gone
                continue;
            }
            if (s.id == "3002")
                s.name = "Яков"; // now the last of its group
            // The group goes; its members move to a new one, or stay in their other group.
            if (s.groups.removeAll("Бета") > 0 && s.groups.isEmpty())
                s.groups = QStringList{"Дельта"};
        }
        f->network.addSubscribers({"4000|Аарон|Гамма|1|"}); // the first of its group

        QVERIFY(f->reload());
        Place after = place();
        QCOMPARE(after.open, (QStringList{"Альфа", "Гамма"}));
        QCOMPARE(after.selected, (QStringList{"Гамма/3002", "Гамма/3005"}));
        QCOMPARE(after.current, before.current);
        QCOMPARE(after.conference, QStringLiteral("5001"));
        const QModelIndex gamma = row("Гамма");
        QCOMPARE(rowText(users()->index(users()->rowCount(gamma) - 1, 0, gamma)),
                 QStringLiteral("Гамма/3002"));
        QCOMPARE(rowText(users()->index(0, 0, gamma)), QStringLiteral("Гамма/4000"));
        QVERIFY(!row("Бета").isValid());
        QVERIFY(row("Дельта").isValid());

        // Every selected row gone: nothing is called, as with nothing selected.
        subscribers = fullDirectory;
        QVERIFY(f->reload());
        tree()->clearSelection();
        tree()->selectionModel()->setCurrentIndex(row("Бета/3001"), QItemSelectionModel::Select);
        QCOMPARE(subscribers.at(3).id, QStringLiteral("3001"));
        subscribers.removeAt(3);
        QVERIFY(f->reload());
        QVERIFY(tree()->selectionModel()->selectedIndexes().isEmpty());
        const int from = f->wireSize();
        tree()->setFocus();
        QTest::keyClick(tree(), Qt::Key_Return);
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from).filter("create_uuid"), QStringList());
    }

    // The server's SIP stack restarts: the list asked for at its announcement names nobody although
    // the subscribers are still there. The tree and the panel stay as they were and a silenced alarm
    // stays silent; the list asked for again a moment later decides.
    void sipStackRestartIsConfirmed_data()
    {
        QTest::addColumn<bool>("stackBack");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("warnings");
        // The list asked for again finds the stack back, and shows that the directory lost a
        // subscriber meanwhile; the console's own reload after the module's announcement comes later.
        QStringList withoutOne = fullTree;
        withoutOne.replaceInStrings(QStringLiteral(",3044@127.0.0.1"), QString());
        QTest::newRow("back by then") << true << withoutOne << QStringList{warning};
        QTest::newRow("still down") << false << QStringList{"* 100@127.0.0.1"} << QStringList();
    }
    void sipStackRestartIsConfirmed()
    {
        QFETCH(bool, stackBack);
        QFETCH(QStringList, tree);
        QFETCH(QStringList, warnings);
        QVERIFY(fullTree.join(';').contains(",3044@127.0.0.1"));
        const int lists = asked("api list_users");
        QSignalSpy withdrawn(users(), &UserListModel::clearWarning);
        // The tree and the panel as they stand when the list that names nobody has been taken in.
        QStringList treeAtFirstList;
        QStringList panelAtFirstList;
        bool mutedAtFirstList = false;
        const QMetaObject::Connection first = connect(users(), &UserListModel::userListReloaded, this, [&] {
            if (!treeAtFirstList.isEmpty())
                return;
            treeAtFirstList = userTreeText(*users());
            panelAtFirstList = panel()->queuedErrors();
            mutedAtFirstList = panel()->isMuted();
        });
        // The console asks again after 1 s instead of 5; the stack, when it comes back, is back
        // before that. Its own reload after the module's announcement is held off for the test's
        // length, so that only the list asked for again can change the tree.
        confirmation()->setInterval(1000);
        f->console.link->setIntervalsForTesting(5000, 10000, 600000);
        QCOMPARE(f->network.subscribers().last().id, QStringLiteral("3044"));
        if (stackBack)
            f->network.subscribers().removeLast();

        const int conferenceLists = asked("api conference xml_list");
        f->network.restartSipStack(stackBack ? 100 : 600000);
        // The conference list is asked for after each subscriber list, behind its groups requests.
        QTRY_VERIFY_WITH_TIMEOUT(asked("api conference xml_list") >= conferenceLists + 2, 30000);
        QVERIFY(f->settle());
        disconnect(first);

        QCOMPARE(treeAtFirstList, fullTree);
        QCOMPARE(panelAtFirstList, QStringList{warning});
        QVERIFY(mutedAtFirstList);
        QCOMPARE(userTreeText(*users()), tree);
        QTRY_COMPARE(panel()->queuedErrors(), warnings);
        QCOMPARE(withdrawn.count(), stackBack ? 0 : 1);
        if (stackBack)
            QVERIFY(panel()->isMuted());
        QCOMPARE(asked("api list_users"), lists + 2);
    }
};

QTEST_MAIN(tst_directoryreloads)
#include "tst_directoryreloads.moc"
