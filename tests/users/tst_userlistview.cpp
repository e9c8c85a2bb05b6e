// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber tree on screen: filtering by text and registration, type-ahead, calling the selection,
// the two context menus and their copies, the expand zone, dragging, and the painting of each row.
#include "ContextMenus.h"
#include "FreeSwitchNetwork.h"
#include "Globals.h"
#include "RecordingUserListModel.h"
#include "SubscriberContextMenu.h"
#include "UserListItemDelegate.h"
#include "UserListView.h"
#include "VelmarDispatcher.h"
#include "XMLConfig.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Host part of every subscriber address built here and of each registration event; at() compares
// full URIs built with it, so rows from another host would never be found.
const QString kHost = QStringLiteral("10.0.0.5");

// Joins an id and kHost with '@', the form that UriRole holds and that the call and drag payloads
// carry. For example, uri("2001") gives "2001@" followed by kHost.
QString uri(const QString &id)
{
    return id + QLatin1Char('@') + kHost;
}

// id, display name, registered, groups. Tree: own entry 100, Охрана {2001, 2002, 2003},
// Связь {2005, 2003, 2004}, Склад {3001}, Смена {100}.
struct Subscriber
{
    QString id;
    QString name;
    // Passed to listUsersLine as the listing's registration flag; registration() events can flip
    // it later without a reload.
    bool registered;
    // Semicolon-separated list; a subscriber with two groups, like "2003", appears as a member
    // under each of them.
    QString groups;
};
// The tests expect members ordered by display name rather than by their place here. For example,
// Связь lists 2005 (Бажен) before 2003 and 2004. The top level expects the own entry first, then
// the groups in alphabetical order.
const QList<Subscriber> kDirectory = {
    {"100", "Диспетчер", true, "Смена"}, {"2001", "Анна Петрова", true, "Охрана"},
    {"2002", "Борис", false, "Охрана"},  {"2003", "Вера", true, "Охрана;Связь"},
    {"2004", "Глеб", false, "Связь"},    {"2005", "Бажен", true, "Связь"},
    {"3001", "Дмитрий", false, "Склад"},
};

// Builds a CUSTOM event whose subclass, "sofia::register" or "sofia::unregister", decides the new
// state of one subscriber. The tests feed it to model->registeredEvent to change a single row
// between paints or before filtering.
EventSocketClient::Event registration(const QString &subclass, const QString &id)
{
    EventSocketClient::Event e;
    e.insert(QStringLiteral("Event-Name"), QStringLiteral("CUSTOM"));
    e.insert(QStringLiteral("Event-Subclass"), subclass);
    e.insert(QStringLiteral("from-user"), id);
    e.insert(QStringLiteral("from-host"), kHost);
    return e;
}

// The rows left visible: "* <id>" for the own entry, "<group>[+ when expanded]: <id>,..." for a group.
QStringList visibleTree(const UserListView &view)
{
    // Reads through the view, so the result shows the view's hidden and expanded state over
    // whatever model init set.
    const QAbstractItemModel *m = view.model();
    // Keeps only the part before '@'. For example, a UriRole of "2003@" plus kHost becomes "2003".
    const auto id = [](const QModelIndex &i) {
        return i.data(UserListModel::UriRole).toString().section('@', 0, 0);
    };
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) {
        // A hidden top-level row is left out entirely, so a filter that hides everything gives an
        // empty list.
        if (view.isRowHidden(r, QModelIndex()))
            continue;
        const QModelIndex top = m->index(r, 0);
        // A top-level row without children counts as the own entry. Groups are told apart only by
        // having members.
        if (m->rowCount(top) == 0) {
            out << "* " + id(top);
            continue;
        }
        QStringList members;
        // Visible members are listed in model order whether or not the group is expanded. That is
        // why a closed group still shows, say, "Охрана: 2001,2002,2003".
        for (int c = 0; c < m->rowCount(top); ++c)
            if (!view.isRowHidden(c, top))
                members << id(m->index(c, 0, top));
        // The "+" marks an expanded group. For example, Охрана opened by a filter with only 2001
        // left visible gives "Охрана+: 2001".
        out << top.data().toString() + (view.isExpanded(top) ? "+" : "") + ": " + members.join(',');
    }
    return out;
}

// Types text into a widget one key at a time, as a keyboard would (Cyrillic included).
void type(QWidget *widget, const QString &text)
{
    // Each character gets a press and a release sent synchronously, both in the same test-clock
    // instant. So an entry such as "2003" counts as typed within one burst of the type-ahead
    // timer.
    for (const QChar c : text) {
        // The key code is the upper-case code point of the character and the text is the character
        // itself, so Cyrillic letters carry their own text.
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Counts the pixels of exactly one colour within a rectangle.
int countColour(const QImage &image, const QRect &area, const QColor &colour)
{
    // The colour match is exact; paintRow turns antialiasing off so that text pixels can match a
    // pen colour.
    int n = 0;
    // Bounds are inclusive, as QRect defines right() and bottom(). For example, QRect(44, 0, 256,
    // 39) scans x 44 to 299 and y 0 to 38.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += QColor(image.pixel(x, y)) == colour;
    return n;
}

// Leftmost and rightmost column holding a pixel of the colour; (-1, -1) when there is none.
QPair<int, int> columnsOf(const QImage &image, const QRect &area, const QColor &colour)
{
    QPair<int, int> span(-1, -1);
    // Scans column by column, so the first hit fixes the left end and each later column with a hit
    // moves the right end.
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (QColor(image.pixel(x, y)) == colour) {
                if (span.first < 0)
                    span.first = x;
                span.second = x;
                // One hit is enough for a column, so the scan moves on to the next x. For example,
                // hits only in columns 50 and 60 give (50, 60).
                break;
            }
    return span;
}

} // namespace

// Test fixture around one model and one view, both rebuilt by init and freed by cleanup for every
// test function and data row. The `now` field is the fake clock that type-ahead reads.
class tst_userlistview : public QObject
{
    Q_OBJECT

    RecordingUserListModel *model = nullptr;
    UserListView *view = nullptr;
    // Milliseconds returned to the view through setSearchClock. typeAhead adds each key's gap to
    // it, so intervals such as 1000 and 1001 ms are exact.
    qint64 now = 0;

    // Reloads the whole directory in two steps, the user listing and then the group map keyed by
    // full URI. The tests also call it while a context menu is open, to see how the menu's
    // remembered row survives a reload.
    void load(const QList<Subscriber> &directory)
    {
        QStringList rows;
        QHash<QString, QString> groups;
        for (const Subscriber &s : directory) {
            // One listing line per subscriber, all in the "default" domain, carrying the
            // registered flag and display name.
            rows << FreeSwitchNetwork::listUsersLine(s.id, kHost, QStringLiteral("default"), s.registered,
                                                     s.name);
            groups.insert(uri(s.id), s.groups);
        }
        model->userListReceived(FreeSwitchNetwork::listUsersText(rows), QVariant());
        // Groups arrive separately from the listing, keyed by URI, so a row's groups come from
        // this second answer.
        model->answerUserData({}, groups);
    }

    // "100" the own entry, "Охрана" a group, "Охрана/2001" a subscriber in it.
    QModelIndex at(const QString &path) const
    {
        const QString top = path.section('/', 0, 0);
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex row = model->index(r, 0);
            // A top row with children is a group; one without is the own entry, the only top-level
            // subscriber in the data.
            const bool group = model->rowCount(row) > 0;
            // Top-level subscribers are matched by URI, so "100" finds the own entry and not its
            // copy under Смена.
            if (!group && row.data(UserListModel::UriRole).toString() == uri(top))
                return row;
            // Skips subscribers that didn't match and groups with another name.
            if (!group || row.data().toString() != top)
                continue;
            // A bare group name returns the group row itself.
            if (!path.contains('/'))
                return row;
            for (int c = 0; c < model->rowCount(row); ++c) {
                const QModelIndex member = model->index(c, 0, row);
                // A member is matched by the URI built from the part after '/'. For example,
                // "Связь/2003" finds 2003 under Связь, not under Охрана.
                if (member.data(UserListModel::UriRole).toString() == uri(path.section('/', 1)))
                    return member;
            }
        }
        // Invalid when nothing matches, such as a subscriber missing from the current load.
        return QModelIndex();
    }

    // Clicks land on the row's vertical centre. An explicit x chooses the side of the expand zone:
    // x 100 stays outside it, while 40 or less lands inside.
    QPoint pointIn(const QString &path, int x = -1) const
    {
        const QRect rect = view->visualRect(at(path));
        return QPoint(x < 0 ? rect.center().x() : x, rect.center().y());
    }

    void select(const QStringList &paths)
    {
        // Cleared first, so the selection is exactly the listed rows. The current index is left as
        // it was.
        view->selectionModel()->clearSelection();
        // Each index is selected alone, matching the view's SelectItems behaviour, so selecting a
        // group doesn't select its members.
        for (const QString &path : paths)
            view->selectionModel()->select(at(path), QItemSelectionModel::Select);
    }

    // Opens the context menu at a point of the viewport and runs `inside` while it is open; returns
    // "<menu object name>|<title>", empty when no menu opened.
    QString withContextMenu(const QPoint &pos, const std::function<void(QMenu *)> &inside = {})
    {
        // The position is in viewport coordinates, as the shared helper from ContextMenus.h takes
        // it.
        return ::withContextMenu(view->viewport(), pos, inside);
    }
    // Triggers the menu's action found by object name, such as "callAction" or "copyUriAction".
    static void choose(QMenu *menu, const QString &actionName) { chooseFromMenu(menu, actionName); }

    // One row painted by the view's delegate into an image first filled with magenta.
    QImage paintRow(const QModelIndex &index, QStyle::State state, int width = 300,
                    const QBrush &background = QColor(10, 20, 30)) const
    {
        QStyleOptionViewItem option;
        // 40 px high, the same as a live row. The default width of 300 is what rowLayout's
        // expected rectangles are worked out for.
        option.rect = QRect(0, 0, width, 40);
        // Enabled is always added, so the data rows only name the extra state such as Selected or
        // HasFocus.
        option.state = QStyle::State_Enabled | state;
        // Plain glyphs: every pixel of a text has exactly its pen's colour.
        option.font = view->font();
        option.font.setStyleStrategy(QFont::NoAntialias);
        // Defaults to the same colour that rowLook and paintedColours expect for a plain row, so
        // an unchanged pixel there means the delegate kept the option's background.
        option.backgroundBrush = background;
        // Gives the delegate the live view as the widget being painted for.
        option.widget = view;
        QImage image(option.rect.size(), QImage::Format_RGB32);
        // Magenta marks any pixel the delegate left unpainted; none of the expected colours is
        // magenta.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        view->itemDelegate()->paint(&painter, option, index);
        return image;
    }

private slots:
    // Runs once before init creates the first view, so every view of the run gets the style sheet.
    void initTestCase()
    {
        // The application's look: rows 40 px high, 15 px text, no indentation.
        qApp->setStyleSheet(VelmarDispatcher::styleSheet());
    }

    // Resets the shared globals for each test, because some tests change them: ownRowsBold moves
    // dispatcherUri and paintedTextAndCounters switches ShowNumRegistered.
    void init()
    {
        serverHost = kHost;
        // Makes subscriber 100 the own entry, the one painted bold and with the own icon variant.
        dispatcherUri = uri(QStringLiteral("100"));
        config.ShowNumRegistered = true;
        model = new RecordingUserListModel(QStringLiteral("root"));
        // The model is loaded before the view gets it, so the view starts with the full tree of
        // the struct comment.
        load(kDirectory);
        view = new UserListView;
        view->setModel(model);
        // Captures this, so later writes to now are seen by the view on the next key.
        view->setSearchClock([this] { return now; });
        // Even with every group expanded, 13 rows of 40 px (520 px) leave empty space below the
        // last row, which contextMenuEdges clicks into.
        view->resize(320, 600);
        view->show();
        // Visual rectangles, mouse clicks and viewport grabs need the window to be actually shown.
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    void cleanup()
    {
        // The view goes first so it never holds a deleted model.
        delete view;
        delete model;
        view = nullptr;
        model = nullptr;
    }

    // Checks the setup the other tests rely on: item-wise extended selection, drag-only, a 40 px
    // row height with zero indentation from the style sheet, and unregistered subscribers shown by
    // default.
    void construction()
    {
        QVERIFY(view->isHeaderHidden());
        QCOMPARE(view->iconSize(), QSize(24, 24));
        QVERIFY(!view->expandsOnDoubleClick());
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectItems);
        QVERIFY(!view->tabKeyNavigation());
        QVERIFY(qobject_cast<UserListItemDelegate *>(view->itemDelegate()));
        // Subscribers are dragged out onto conferences; nothing is dropped in.
        QCOMPARE(view->dragDropMode(), QAbstractItemView::DragOnly);
        QVERIFY(view->dragEnabled());
        QVERIFY(!view->acceptDrops());
        QCOMPARE(view->indentation(), 0);
        QCOMPARE(view->visualRect(at("Охрана")).height(), 40);
        QVERIFY(view->showUnregistered());

        // Lists a menu's actions by text, with "-" for separators, so the order and the separators
        // are compared too.
        const auto entries = [](const QMenu *menu) {
            QStringList out;
            for (const QAction *a : menu->actions())
                out << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return out;
        };
        const auto *userMenu = view->findChild<SubscriberContextMenu *>("userMenu");
        const auto *groupMenu = view->findChild<QMenu *>("groupMenu");
        QVERIFY(userMenu && groupMenu);
        QCOMPARE(entries(userMenu),
                 (QStringList{"Вызвать выбранных в текущую конференцию", "-",
                              "Копировать отображаемое имя пользователя", "Копировать username пользователя",
                              "Копировать URI пользователя", "-", "Информация о пользователе"}));
        QCOMPARE(entries(groupMenu),
                 (QStringList{"Вызвать выбранных в текущую конференцию", "-", "Копировать имя группы"}));
        // Both menus expose a call action named "callAction" bound to keypad Enter. Return is
        // covered by the calling test instead.
        for (const QMenu *menu : {static_cast<const QMenu *>(userMenu), groupMenu})
            QCOMPARE(menu->findChild<QAction *>("callAction")->shortcut(), QKeySequence(Qt::Key_Enter));
    }

    // Rows for the static match rule. An unregistered subscriber never matches while unregistered
    // ones are hidden. Otherwise an empty filter matches everyone, and a text matches as a
    // case-insensitive substring of the display name or of the URI.
    void subscriberMatches_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("unregisteredShown");
        QTest::addColumn<bool>("matches");
        QTest::newRow("no filter") << ""
                                   << "2001@h"
                                   << "Анна" << true << true << true;
        QTest::newRow("no filter, unregistered shown") << ""
                                                       << "2001@h"
                                                       << "Анна" << false << true << true;
        QTest::newRow("unregistered hidden") << ""
                                             << "2001@h"
                                             << "Анна" << false << false << false;
        QTest::newRow("name, other case") << "АНН"
                                          << "2001@h"
                                          << "Анна" << true << true << true;
        QTest::newRow("inside the name") << "нна"
                                         << "2001@h"
                                         << "Анна" << true << true << true;
        // Found in the URI regardless of case: "01@H" is inside "2001@h".
        QTest::newRow("inside the address") << "01@H"
                                            << "2001@h"
                                            << "Анна" << true << true << true;
        QTest::newRow("neither") << "Борис"
                                 << "2001@h"
                                 << "Анна" << true << true << false;
        QTest::newRow("matches but unregistered hidden") << "Анна"
                                                         << "2001@h"
                                                         << "Анна" << false << false << false;
        // With an empty display name, the URI alone is enough to match.
        QTest::newRow("empty name") << "2001"
                                    << "2001@h"
                                    << "" << true << true << true;
    }
    void subscriberMatches()
    {
        QFETCH(QString, filter);
        QFETCH(QString, uri);
        QFETCH(QString, name);
        QFETCH(bool, registered);
        QFETCH(bool, unregisteredShown);
        QFETCH(bool, matches);
        // Static, so the rule is checked without a view or model.
        QCOMPARE(UserListView::subscriberMatches(filter, uri, name, registered, unregisteredShown), matches);
    }

    void filtering_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("showUnregistered");
        QTest::addColumn<bool>("dispatcherRegistered");
        QTest::addColumn<QStringList>("visible");
        // With no text nothing is hidden and no group is opened.
        const QStringList all{"* 100", "Охрана: 2001,2002,2003", "Связь: 2005,2003,2004", "Склад: 3001",
                              "Смена: 100"};
        QTest::newRow("nothing") << "" << true << true << all;
        // A text hides groups without a match and their non-matching members, and opens each group
        // that keeps a match.
        QTest::newRow("display name, other case") << "анна" << true << true << QStringList{"Охрана+: 2001"};
        QTest::newRow("inside the display name") << "ПЕТР" << true << true << QStringList{"Охрана+: 2001"};
        // Text found only in the URI; a subscriber in two groups shows under both, and both open.
        QTest::newRow("address: the subscriber in both groups")
            << "2003@" << true << true << QStringList{"Охрана+: 2003", "Связь+: 2003"};
        // Text found in every URI's host part, so every row stays and every group opens, the own
        // entry's group Смена included.
        QTest::newRow("everyone matches: every group opens")
            << "10.0.0" << true << true
            << QStringList{"* 100", "Охрана+: 2001,2002,2003", "Связь+: 2005,2003,2004", "Склад+: 3001",
                           "Смена+: 100"};
        QTest::newRow("no match") << "Яков" << true << true << QStringList{};
        // Without text, groups stay closed. Склад has only an unregistered member, so the whole
        // group goes.
        QTest::newRow("unregistered hidden: a group of unregistered goes")
            << "" << false << true
            << QStringList{"* 100", "Охрана: 2001,2003", "Связь: 2005,2003", "Смена: 100"};
        QTest::newRow("unregistered hidden and a text")
            << "в" << false << true << QStringList{"Охрана+: 2001,2003", "Связь+: 2003"};
        QTest::newRow("unregistered hidden, the match unregistered")
            << "Борис" << false << true << QStringList{};
        // An unregistered dispatcher is hidden like any subscriber: the own entry and Смена both
        // go.
        QTest::newRow("unregistered hidden, the dispatcher unregistered")
            << "" << false << false << QStringList{"Охрана: 2001,2003", "Связь: 2005,2003"};
        QTest::newRow("the dispatcher unregistered, shown")
            << "Диспетчер" << true << false << QStringList{"* 100", "Смена+: 100"};
    }
    void filtering()
    {
        QFETCH(QString, filter);
        QFETCH(bool, showUnregistered);
        QFETCH(bool, dispatcherRegistered);
        QFETCH(QStringList, visible);
        if (!dispatcherRegistered)
            model->registeredEvent(registration(QStringLiteral("sofia::unregister"), QStringLiteral("100")));

        // The flag is set before the text and stays readable back, as the final check shows.
        view->setShowUnregistered(showUnregistered);
        view->setFilter(filter);

        QCOMPARE(visibleTree(*view), visible);
        QCOMPARE(view->showUnregistered(), showUnregistered);
    }

    // setFilter re-applies only when its value changes. A row unhidden or hidden by hand detects
    // whether anything was applied.
    void filterAppliedOnlyWhenChanged()
    {
        view->setFilter(QStringLiteral("анна"));
        QCOMPARE(visibleTree(*view), QStringList{"Охрана+: 2001"});
        // The same text again applies nothing: a row shown since then stays shown.
        view->setRowHidden(at("Связь").row(), QModelIndex(), false);
        view->setFilter(QStringLiteral("анна"));
        QVERIFY(!view->isRowHidden(at("Связь").row(), QModelIndex()));

        // Cleared: every row again; the group the filter opened stays open.
        view->setFilter();
        QCOMPARE(visibleTree(*view), (QStringList{"* 100", "Охрана+: 2001,2002,2003", "Связь: 2005,2003,2004",
                                                  "Склад: 3001", "Смена: 100"}));
        // Clearing an empty filter, or setting an empty text, applies nothing either.
        view->setRowHidden(at("Склад").row(), QModelIndex(), true);
        view->setFilter();
        view->setFilter(QStringLiteral(""));
        view->setShowUnregistered(true);
        QVERIFY(view->isRowHidden(at("Склад").row(), QModelIndex()));
    }

    // Rows for the two static type-ahead helpers. A gap of -1 means no earlier key, so the text
    // restarts. Gaps up to 1000 ms append, and 1001 ms restarts. searchKey collapses a run of one
    // repeated letter to that letter and keeps any mixed text whole.
    void searchText_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("sinceLastKey");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("first key") << ""
                                   << "б" << qint64(-1) << "б"
                                   << "б";
        QTest::newRow("first key after an old text") << "ба"
                                                     << "в" << qint64(-1) << "в"
                                                     << "в";
        QTest::newRow("within 1000 ms") << "б"
                                        << "а" << qint64(1000) << "ба"
                                        << "ба";
        QTest::newRow("after 1001 ms") << "б"
                                       << "а" << qint64(1001) << "а"
                                       << "а";
        QTest::newRow("at once") << "б"
                                 << "а" << qint64(0) << "ба"
                                 << "ба";
        QTest::newRow("same letter again") << "б"
                                           << "б" << qint64(10) << "бб"
                                           << "б";
        QTest::newRow("same letter three times") << "бб"
                                                 << "б" << qint64(10) << "ббб"
                                                 << "б";
        QTest::newRow("same letters then another") << "бб"
                                                   << "а" << qint64(10) << "бба"
                                                   << "бба";
        QTest::newRow("nothing typed") << "б"
                                       << "" << qint64(10) << ""
                                       << "";
    }
    void searchText()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(qint64, sinceLastKey);
        QFETCH(QString, text);
        QFETCH(QString, key);
        // The new text is fed to searchKey, so each row checks both steps in the order the view
        // uses them.
        QCOMPARE(UserListView::nextSearchText(before, typed, sinceLastKey), text);
        QCOMPARE(UserListView::searchKey(text), key);
    }

    void typeAhead_data()
    {
        QTest::addColumn<QString>("start");    // current row before typing; empty: none
        QTest::addColumn<QStringList>("keys"); // "<text>|<ms since the previous key>"
        QTest::addColumn<QString>("expected"); // current row after typing
        // "Б" matches Борис (2002) and Бажен (2005). Searching onward from the own entry reaches
        // the collapsed Охрана's member 2002 first.
        QTest::newRow("one letter, from the own entry into the groups")
            << "100" << QStringList{"Б|0"} << "Охрана/2002";
        // Appended within 1000 ms, "Ба" matches only Бажен, under Связь.
        QTest::newRow("second letter within 1000 ms")
            << "100" << QStringList{"Б|0", "а|1000"} << "Связь/2005";
        // After 1001 ms only "а" remains. Names match from their start, so Анна (2001) is found
        // and not Вера, which only contains the letter.
        QTest::newRow("second letter after 1001 ms starts again")
            << "100" << QStringList{"Б|0", "а|1001"} << "Охрана/2001";
        // Two quick "Б" presses collapse to the key "Б"; the test expects the cursor to stay on
        // 2002.
        QTest::newRow("the same letter keeps the current row")
            << "100" << QStringList{"Б|0", "Б|10"} << "Охрана/2002";
        QTest::newRow("no current row: from the top") << "" << QStringList{"г|0"} << "Связь/2004";
        QTest::newRow("by address") << "100" << QStringList{"2003|0"} << "Охрана/2003";
        // No sibling of 2005 starts with "а"; the search leaves Связь and finds 2001 under Охрана,
        // earlier in the tree.
        QTest::newRow("from the siblings out to the top level")
            << "Связь/2005" << QStringList{"а|0"} << "Охрана/2001";
        QTest::newRow("a sibling first") << "Связь/2005" << QStringList{"в|0"} << "Связь/2003";
        QTest::newRow("nothing found: the row stays") << "Охрана/2001" << QStringList{"я|0"} << "Охрана/2001";
    }
    void typeAhead()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, keys);
        QFETCH(QString, expected);
        // NoUpdate sets the starting cursor without selecting it, so the final empty-selection
        // check means something.
        view->selectionModel()->setCurrentIndex(start.isEmpty() ? QModelIndex() : at(start),
                                                QItemSelectionModel::NoUpdate);
        // A fixed base time; each key adds its own gap before it is typed.
        now = 50000;
        for (const QString &key : qAsConst(keys)) {
            now += key.section('|', 1).toLongLong();
            type(view, key.section('|', 0, 0));
        }
        QCOMPARE(view->currentIndex(), at(expected));
        // The cursor moves; the selection stays as it was.
        QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
    }

    void typeAheadWithoutRows()
    {
        // An empty listing, then removal of whatever rows are left, so the search runs on a model
        // with no rows.
        model->userListReceived(FreeSwitchNetwork::listUsersText({}), QVariant());
        model->removeRows(0, model->rowCount());
        view->keyboardSearch(QStringLiteral("а"));
        QVERIFY(!view->currentIndex().isValid());
    }

    void calling_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QStringList>("called"); // empty: nothing emitted
        // Each pair maps a selection to the ids expected in the single call. A group contributes
        // its registered members, so Охрана gives 2001 and 2003. Unregistered subscribers are
        // dropped, and duplicates merge: 2003 selected under two groups, or 2001 as group member
        // and as a row, is called once.
        const QList<QPair<QStringList, QStringList>> selections = {
            {{"Охрана", "Охрана/2001"}, {"2001", "2003"}}, // a group and its member: the member once
            {{"Охрана/2002", "Связь/2004"}, {}},           // only unregistered
            {{"Связь"}, {"2003", "2005"}},
            {{"100", "Связь/2003", "Охрана/2003"}, {"100", "2003"}},
        };
        // Every selection is run through each of the three triggers.
        for (const char *trigger : {"Return", "keypad Enter", "menu"}) {
            for (const auto &s : selections)
                QTest::addRow("%s: %s", trigger, qPrintable(s.first.join('+')))
                    << s.first << QString::fromLatin1(trigger) << s.second;
        }
        // A double click selects its row first: Shift keeps the range from the group to its member.
        QTest::newRow("shift double click: Охрана+Охрана/2001")
            << QStringList{"Охрана", "Охрана/2001"} << "double click" << QStringList{"2001", "2003"};
        // An unregistered subscriber alone gives no call, even by double click.
        QTest::newRow("double click: Охрана/2002")
            << QStringList{"Охрана/2002"} << "double click" << QStringList{};
        QTest::newRow("double click: Связь")
            << QStringList{"Связь"} << "double click" << QStringList{"2003", "2005"};
    }
    void calling()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, trigger);
        QFETCH(QStringList, called);
        // Member rows only get visual rectangles, and so clickable points, when their group is
        // expanded.
        view->expandAll();
        // Picks the QSet overload of callToConference; the expected set is compared as URIs.
        QSignalSpy calls(view, qOverload<QSet<QString>>(&UserListView::callToConference));
        QVERIFY(calls.isValid());
        const QSignalSpy clicked(view, &QAbstractItemView::doubleClicked);

        if (trigger == QLatin1String("double click")) {
            // Clicks at x 100, outside the expand zone, so the click selects without toggling a
            // group and calls nobody.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pointIn(selection.first(), 100));
            QCOMPARE(calls.count(), 0);
            // Shift extends from the clicked group to its member, so both rows are selected when
            // the double click calls.
            QTest::mouseDClick(view->viewport(), Qt::LeftButton,
                               selection.size() > 1 ? Qt::ShiftModifier : Qt::NoModifier,
                               pointIn(selection.last(), 100));
            QCOMPARE(view->selectionModel()->selectedIndexes().size(), selection.size());
        } else {
            select(selection);
            if (trigger == QLatin1String("Return"))
                QTest::keyClick(view, Qt::Key_Return);
            else if (trigger == QLatin1String("keypad Enter"))
                QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
            else
                QCOMPARE(
                    withContextMenu(pointIn(selection.first()), [](QMenu *m) { choose(m, "callAction"); })
                        .section('|', 0, 0),
                    selection.first().contains('/') || selection.first() == "100"
                        ? QStringLiteral("userMenu")
                        : QStringLiteral("groupMenu"));
        }

        QSet<QString> expected;
        for (const QString &id : qAsConst(called))
            expected.insert(uri(id));
        // Exactly one emission with the whole set, or none when no registered subscriber is
        // selected.
        QCOMPARE(calls.count(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty())
            QCOMPARE(calls.first().first().value<QSet<QString>>(), expected);
        // A double click never opens a group.
        if (trigger == QLatin1String("double click") && !selection.last().contains('/'))
            QVERIFY(view->isExpanded(at(selection.last())));
    }

    void expandZone_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("expandedBefore");
        QTest::addColumn<bool>("expandedAfter");
        // The zone runs from x 0 to 40 inclusive. A click there toggles a group's expansion and
        // still selects it, while x 41 only selects. On a subscriber row the zone changes nothing,
        // so Охрана stays open.
        QTest::newRow("x 40 opens") << "Охрана" << 40 << false << true;
        QTest::newRow("x 40 closes") << "Охрана" << 40 << true << false;
        QTest::newRow("x 0 opens") << "Охрана" << 0 << false << true;
        QTest::newRow("x 41 only selects") << "Охрана" << 41 << false << false;
        QTest::newRow("x 41 leaves it open") << "Охрана" << 41 << true << true;
        QTest::newRow("a subscriber at x 40 is selected") << "Охрана/2001" << 40 << true << true;
    }
    void expandZone()
    {
        QFETCH(QString, row);
        QFETCH(int, x);
        QFETCH(bool, expandedBefore);
        QFETCH(bool, expandedAfter);
        // The static rule is checked alongside each click.
        QCOMPARE(UserListView::inExpandZone(x), x <= 40);
        view->setExpanded(at("Охрана"), expandedBefore);

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pointIn(row, x));

        QCOMPARE(view->isExpanded(at("Охрана")), expandedAfter);
        // In every case exactly the clicked row ends up selected.
        QCOMPARE(view->selectionModel()->selectedIndexes(), QModelIndexList{at(row)});
    }

    void showHideAllGroups()
    {
        const QStringList groups{"Охрана", "Связь", "Склад", "Смена"};
        const auto expanded = [&] {
            QStringList out;
            for (const QString &g : groups)
                if (view->isExpanded(at(g)))
                    out << g;
            return out;
        };
        // With none open, every group opens.
        view->showHideAllUsersGroup();
        QCOMPARE(expanded(), groups);
        view->showHideAllUsersGroup();
        QCOMPARE(expanded(), QStringList{});
        // Any one open: all close.
        view->expand(at("Склад"));
        view->showHideAllUsersGroup();
        // A single open group is enough for the toggle to close all of them instead of opening the
        // rest.
        QCOMPARE(expanded(), QStringList{});
    }

    // The menu column is "<object name>|<title>": a group menu is titled with the group name and
    // the user menu with the subscriber's URI. The clipboard starts as "на месте" so that an
    // action copying nothing leaves it unchanged. The information action copies nothing and emits
    // the URI instead.
    void contextMenus_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("information"); // userInformation's address; empty: not emitted
        QTest::newRow("group name") << "Связь"
                                    << "copyGroupNameAction"
                                    << "groupMenu|Связь"
                                    << "Связь"
                                    << "";
        QTest::newRow("display name") << "Охрана/2001"
                                      << "copyDisplayNameAction"
                                      << "userMenu|2001@10.0.0.5"
                                      << "Анна Петрова"
                                      << "";
        QTest::newRow("user name") << "Охрана/2001"
                                   << "copyUserNameAction"
                                   << "userMenu|2001@10.0.0.5"
                                   << "2001"
                                   << "";
        QTest::newRow("address") << "Связь/2004"
                                 << "copyUriAction"
                                 << "userMenu|2004@10.0.0.5"
                                 << "2004@10.0.0.5"
                                 << "";
        QTest::newRow("information") << "100"
                                     << "userInfoAction"
                                     << "userMenu|100@10.0.0.5"
                                     << "на месте"
                                     << "100@10.0.0.5";
    }
    void contextMenus()
    {
        QFETCH(QString, row);
        QFETCH(QString, action);
        QFETCH(QString, menu);
        QFETCH(QString, clipboard);
        QFETCH(QString, information);
        view->expandAll();
        QApplication::clipboard()->setText(QStringLiteral("на месте"));
        QSignalSpy info(view, &UserListView::userInformation);

        // The action is chosen while the menu is still open, through the shared helper.
        QCOMPARE(withContextMenu(pointIn(row), [&](QMenu *m) { choose(m, action); }), menu);

        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        QCOMPARE(info.count(), information.isEmpty() ? 0 : 1);
        if (!information.isEmpty())
            QCOMPARE(info.first().first().toString(), information);
        // The user menu remembers the index of the row it was opened on.
        if (menu.startsWith("userMenu"))
            QCOMPARE(view->findChild<SubscriberContextMenu *>("userMenu")->index(), QModelIndex(at(row)));
    }

    void contextMenuEdges()
    {
        // Below the last row: no menu.
        QCOMPARE(withContextMenu(QPoint(100, view->viewport()->height() - 2)), QString());

        // A reload while the menu is open keeps its row, which the display name is copied from; a
        // reload that no longer lists the subscriber drops the row, and copying then does nothing.
        view->expandAll();
        QApplication::clipboard()->setText(QStringLiteral("на месте"));
        QString shown = withContextMenu(pointIn("Охрана/2001"), [&](QMenu *m) {
            // Reloading the same directory while the menu is open; the copy still takes the name
            // of 2001.
            load(kDirectory);
            choose(m, "copyDisplayNameAction");
        });
        QCOMPARE(shown, QStringLiteral("userMenu|2001@10.0.0.5"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Анна Петрова"));
        QApplication::clipboard()->setText(QStringLiteral("на месте"));
        shown = withContextMenu(pointIn("Охрана/2001"), [&](QMenu *m) {
            // Drops element 1 of the directory, subscriber 2001, so the menu's row is gone when
            // the copy runs.
            load(kDirectory.mid(0, 1) + kDirectory.mid(2));
            choose(m, "copyDisplayNameAction");
        });
        QCOMPARE(shown, QStringLiteral("userMenu|2001@10.0.0.5"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("на месте"));
        // An action not sent from a menu does nothing either.
        view->copyURI();
        view->userInfoSelected();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("на месте"));
    }

    void dragCarriesRegisteredSubscribers()
    {
        view->expandAll();
        // The drag is made on the view and ends at once on this platform: catch it as it is made (still
        // a plain QObject then) and read it before it is deleted.
        struct ChildCatcher : QObject
        {
            // QPointer turns into null when a child is deleted, so qobject_cast below sees null
            // instead of a dangling pointer.
            QList<QPointer<QObject>> children;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::ChildAdded)
                    children << static_cast<QChildEvent *>(event)->child();
                // Returning false lets every event continue to the view unchanged.
                return false;
            }
        } catcher;
        view->installEventFilter(&catcher);

        // Selects the Охрана group, then adds 2004 with Ctrl. The drag is then expected to carry
        // only Охрана's registered members, 2001 and 2003, since 2002 and 2004 are unregistered.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pointIn("Охрана", 100));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, pointIn("Связь/2004", 100));
        const QPoint from = pointIn("Связь/2004", 100);
        // The press lands on a row that is already selected; the test expects the drag to carry
        // the whole selection.
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // The first move starts dragging, the next one beyond the drag distance makes the drag.
        for (int step = 1; step <= 2; ++step) {
            // Moves 2 and then 4 times the start distance straight down, both beyond the drag
            // threshold.
            const QPoint to = from + QPoint(0, step * 2 * QApplication::startDragDistance());
            QMouseEvent move(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
        }
        view->removeEventFilter(&catcher);

        QDrag *drag = nullptr;
        for (const QPointer<QObject> &child : qAsConst(catcher.children))
            if (auto *d = qobject_cast<QDrag *>(child.data()))
                drag = d;
        QVERIFY(drag);
        QStringList carried;
        // The payload is a stream of QStrings read until its end. It is sorted because the test
        // doesn't rely on their order.
        QDataStream stream(drag->mimeData()->data(QStringLiteral("application/x-useruri")));
        while (!stream.atEnd()) {
            QString s;
            stream >> s;
            carried << s;
        }
        carried.sort();
        QCOMPARE(carried, (QStringList{uri("2001"), uri("2003")}));
    }

    void rowLook_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("counter");
        const QColor own(10, 20, 30);
        // A plain row keeps the option's own background with black text and grey counters. Hover
        // alone gives a light grey. Selected gives the accent blue with white text and light blue
        // counters, and selected wins over hover.
        QTest::newRow("plain") << int(QStyle::State_None) << own << QColor(Qt::black)
                               << QColor(158, 158, 158);
        QTest::newRow("under the mouse") << int(QStyle::State_MouseOver) << QColor(243, 243, 243)
                                         << QColor(Qt::black) << QColor(158, 158, 158);
        QTest::newRow("selected") << int(QStyle::State_Selected) << QColor(41, 143, 204) << QColor(Qt::white)
                                  << QColor(171, 204, 230);
        QTest::newRow("selected under the mouse")
            << int(QStyle::State_Selected | QStyle::State_MouseOver) << QColor(41, 143, 204)
            << QColor(Qt::white) << QColor(171, 204, 230);
    }
    void rowLook()
    {
        QFETCH(int, state);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        QFETCH(QColor, counter);
        // Passed the same brush as the "plain" row expects back, so the plain case shows the
        // background is kept.
        const auto look = UserListItemDelegate::rowLook(QStyle::State(state), QBrush(QColor(10, 20, 30)));
        QCOMPARE(look.background.color(), background);
        QCOMPARE(look.text, text);
        QCOMPARE(look.counter, counter);
    }

    void rowLayout_data()
    {
        QTest::addColumn<bool>("insideGroup");
        QTest::addColumn<int>("counterWidth");
        QTest::addColumn<QRect>("stripe");
        QTest::addColumn<QRect>("focusFrame");
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QRect>("text");
        // Worked for a 300 px row. The focus frame is inset 1 px, giving (1,1,298,38). The icon
        // takes x 13 to 36, and the text starts at 44 and runs to x 299.
        QTest::newRow("top level") << false << 0 << QRect() << QRect(1, 1, 298, 38) << QRect(13, 0, 24, 40)
                                   << QRect(44, 0, 256, 40);
        // A counter width of 40 narrows only the text, from 256 to 216 px.
        QTest::newRow("group with counters") << false << 40 << QRect() << QRect(1, 1, 298, 38)
                                             << QRect(13, 0, 24, 40) << QRect(44, 0, 216, 40);
        // Inside a group, a 13 px stripe (x 0 to 12) shifts everything right by 13: the frame
        // starts at 14, the icon at 26 and the text at 57.
        QTest::newRow("inside a group") << true << 0 << QRect(0, 0, 13, 40) << QRect(14, 1, 285, 38)
                                        << QRect(26, 0, 24, 40) << QRect(57, 0, 243, 40);
    }
    void rowLayout()
    {
        QFETCH(bool, insideGroup);
        QFETCH(int, counterWidth);
        QFETCH(QRect, stripe);
        QFETCH(QRect, focusFrame);
        QFETCH(QRect, icon);
        QFETCH(QRect, text);
        const auto layout = UserListItemDelegate::rowLayout(QRect(0, 0, 300, 40), insideGroup, counterWidth);
        QCOMPARE(layout.stripe.isEmpty(), stripe.isEmpty());
        if (!stripe.isEmpty())
            QCOMPARE(layout.stripe, stripe);
        QCOMPARE(layout.focusFrame, focusFrame);
        QCOMPARE(layout.icon, icon);
        QCOMPARE(layout.text, text);
        // In every case the content ends 13 px before the right edge, at x 286.
        QCOMPARE(layout.content.right(), 299 - 13);
    }

    void groupCounter_data()
    {
        QTest::addColumn<int>("members");
        QTest::addColumn<int>("registered");
        QTest::addColumn<bool>("show");
        QTest::addColumn<QString>("text");
        // With the registered count shown, the counter splits into "3" and "/7". Without it, the
        // registered part is empty and the total loses its slash.
        QTest::newRow("registered shown") << 7 << 3 << true << "3|/7";
        QTest::newRow("none registered") << 2 << 0 << true << "0|/2";
        QTest::newRow("all alone") << 7 << 3 << false << "|7";
    }
    void groupCounter()
    {
        QFETCH(int, members);
        QFETCH(int, registered);
        QFETCH(bool, show);
        QFETCH(QString, text);
        const auto counter = UserListItemDelegate::groupCounter(members, registered, show);
        // Joined with '|' so an empty registered part still shows in the comparison.
        QCOMPARE(counter.registered + '|' + counter.all, text);
    }

    // What the delegate paints, one (state, point) -> colour per row.
    void paintedColours_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("state");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QColor>("colour");
        // x 295, y 2 lies beyond the content's right end at 286 and above the text, so only the
        // background is painted there.
        const QPoint corner(295, 2); // clear of icon, text and counters
        const QColor background(10, 20, 30);
        QTest::newRow("own entry: the option's background") << "100" << 0 << corner << background;
        QTest::newRow("group: the option's background") << "Охрана" << 0 << corner << background;
        QTest::newRow("under the mouse")
            << "Охрана" << int(QStyle::State_MouseOver) << corner << QColor(243, 243, 243);
        QTest::newRow("selected") << "Охрана" << int(QStyle::State_Selected) << corner
                                  << QColor(41, 143, 204);
        QTest::newRow("selected under the mouse")
            << "Охрана/2001" << int(QStyle::State_Selected | QStyle::State_MouseOver) << corner
            << QColor(41, 143, 204);
        // The bottom line y 39 keeps its separator colour even on a selected row.
        QTest::newRow("separator") << "Охрана" << 0 << QPoint(150, 39) << QColor(232, 232, 232);
        QTest::newRow("separator of a selected row")
            << "Охрана/2001" << int(QStyle::State_Selected) << QPoint(150, 39) << QColor(232, 232, 232);
        // x 6 lies inside a member's 13 px stripe, which keeps its colour when selected.
        QTest::newRow("stripe of a member") << "Охрана/2001" << 0 << QPoint(6, 20) << QColor(231, 231, 231);
        QTest::newRow("stripe of a selected member")
            << "Охрана/2001" << int(QStyle::State_Selected) << QPoint(6, 20) << QColor(231, 231, 231);
        QTest::newRow("no stripe at the top level") << "Охрана" << 0 << QPoint(6, 20) << background;
        // The focus frame's left edge is at x 1 at the top level and at x 14 for a member, just
        // right of the stripe. Its top edge is at y 1.
        QTest::newRow("focus frame") << "Охрана" << int(QStyle::State_HasFocus) << QPoint(1, 20)
                                     << QColor(Qt::green);
        QTest::newRow("focus frame right of the stripe")
            << "Охрана/2001" << int(QStyle::State_HasFocus) << QPoint(14, 20) << QColor(Qt::green);
        QTest::newRow("focus frame at the top")
            << "100" << int(QStyle::State_HasFocus) << QPoint(150, 1) << QColor(Qt::green);
        QTest::newRow("no focus frame") << "100" << 0 << QPoint(150, 1) << background;
    }
    void paintedColours()
    {
        QFETCH(QString, row);
        QFETCH(int, state);
        QFETCH(QPoint, point);
        QFETCH(QColor, colour);
        const QImage image = paintRow(at(row), QStyle::State(state));
        QCOMPARE(QColor(image.pixel(point)), colour);
    }

    void paintedTextAndCounters_data()
    {
        QTest::addColumn<bool>("show");
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("counter");
        QTest::newRow("registered shown") << true << 0 << QColor(Qt::black) << QColor(158, 158, 158);
        QTest::newRow("registered shown, selected")
            << true << int(QStyle::State_Selected) << QColor(Qt::white) << QColor(171, 204, 230);
        QTest::newRow("all alone") << false << 0 << QColor(Qt::black) << QColor(158, 158, 158);
    }
    void paintedTextAndCounters()
    {
        QFETCH(bool, show);
        QFETCH(int, state);
        QFETCH(QColor, text);
        QFETCH(QColor, counter);
        config.ShowNumRegistered = show;
        const QImage image = paintRow(at("Охрана"), QStyle::State(state));
        // x 38 to 299 and y 0 to 38: right of the icon and above the separator line.
        const QRect row(38, 0, 262, 39); // right of the icon
        // The colour the registered count is expected in.
        const QColor green(0, 221, 0);

        const auto grey = columnsOf(image, row, counter);
        const auto registered = columnsOf(image, row, green);
        const auto name = columnsOf(image, row, text);
        // The counters end 13 px from the right edge; the registered count, in green, stands before them.
        QVERIFY2(grey.second <= 286 && grey.second >= 276, qPrintable(QString::number(grey.second)));
        QCOMPARE(registered.first >= 0, show);
        if (show)
            QVERIFY(registered.second < grey.first);
        // The name starts right of the icon, 8 px after it, and keeps clear of the counters.
        QVERIFY2(name.first >= 44 && name.first < 50, qPrintable(QString::number(name.first)));
        // The name ends before whichever counter comes first, green when shown and grey otherwise.
        QVERIFY(name.second < (show ? registered.first : grey.first));

        // The counter follows the registrations at the next paint.
        config.ShowNumRegistered = true;
        const QImage before = paintRow(at("Охрана"), QStyle::State(state));
        // Охрана has 2001 and 2003 registered out of three; registering 2002 turns the count from
        // 2 into 3.
        model->registeredEvent(registration(QStringLiteral("sofia::register"), QStringLiteral("2002")));
        const QImage after = paintRow(at("Охрана"), QStyle::State(state));
        const QRect counters(registered.first, 0, grey.first - registered.first, 39);
        // Only the counter region changes; everything left of it, icon and name included, paints
        // the same.
        QVERIFY(after.copy(counters) != before.copy(counters));
        QCOMPARE(after.copy(0, 0, counters.left(), 39), before.copy(0, 0, counters.left(), 39));
    }

    void ownRowsBold()
    {
        // The text rectangles from rowLayout, top level and inside a group, cut at y 38 to leave
        // out the separator.
        const QRect text(44, 0, 256, 39);
        const QRect memberText(57, 0, 243, 39);
        const int own = countColour(paintRow(at("100"), {}), text, Qt::black);
        const int ownInGroup = countColour(paintRow(at("Смена/100"), {}), memberText, Qt::black);
        // Moving the own entry to 2001 makes row 100 plain, so the same text is counted in both
        // weights.
        dispatcherUri = uri(QStringLiteral("2001"));
        const int plain = countColour(paintRow(at("100"), {}), text, Qt::black);
        const int plainInGroup = countColour(paintRow(at("Смена/100"), {}), memberText, Qt::black);
        // Bold glyphs cover more pixels, so the own rows must count more black pixels than the
        // same rows drawn plain.
        QVERIFY2(own > plain, qPrintable(QStringLiteral("%1 %2").arg(own).arg(plain)));
        QVERIFY2(ownInGroup > plainInGroup,
                 qPrintable(QStringLiteral("%1 %2").arg(ownInGroup).arg(plainInGroup)));
    }

    void longNamesElided()
    {
        // Adds one subscriber whose name and group name are too long for a 200 px row. The group
        // is then found by its display text.
        load(kDirectory +
             QList<Subscriber>{{"2100", "Очень длинное имя абонента, которое не помещается в строку", true,
                                "Очень длинное название группы, которое не помещается"}});
        const QString groupName = QStringLiteral("Очень длинное название группы, которое не помещается");
        QModelIndex group;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == groupName)
                group = model->index(r, 0);
        QVERIFY(group.isValid());
        // x 50 to 199, right of the icons, above the separator line.
        const QRect row(50, 0, 150, 39); // right of the icons

        // A member: the name runs to the row's right edge and no further.
        const QImage member = paintRow(model->index(0, 0, group), {}, 200, Qt::white);
        const auto memberName = columnsOf(member, row, Qt::black);
        // The elided name reaches to within 15 px of the right edge of the 200 px row.
        QVERIFY2(memberName.second >= 185 && memberName.second <= 199,
                 qPrintable(QString::number(memberName.second)));
        // A group: the name stops before its counters.
        const QImage groupRow = paintRow(group, {}, 200, Qt::white);
        const auto groupName_ = columnsOf(groupRow, row, Qt::black);
        const auto registered = columnsOf(groupRow, row, QColor(0, 221, 0));
        QVERIFY(registered.first > 0);
        // The group name stops within 20 px before the green count.
        QVERIFY2(groupName_.second < registered.first && groupName_.second > registered.first - 20,
                 qPrintable(QStringLiteral("%1 %2").arg(groupName_.second).arg(registered.first)));
    }

    void paintedIcons()
    {
        // Each row's icon is drawn centred in its place: the state icon of a subscriber (the dispatcher's
        // own variant on the dispatcher's rows), the open or closed mark of a group.
        // Compared above the separator line.
        const auto iconArea = [](const QImage &image, const QRect &icon) { return image.copy(icon); };
        // Renders the icon alone, centred in a place as wide as the icon slot and 40 px high, on
        // paintRow's background. It is then cut to the place's height of 39, so the separator line
        // is left out.
        const auto expected = [](const QIcon &icon, const QRect &place) {
            QImage image(place.width(), 40, QImage::Format_RGB32);
            image.fill(QColor(10, 20, 30));
            QPainter painter(&image);
            icon.paint(&painter, image.rect(), Qt::AlignCenter);
            return image.copy(0, 0, place.width(), place.height());
        };
        // Icon slots from rowLayout: x 13 at the top level and x 26 inside a group, each 24 px
        // wide.
        const QRect top(13, 0, 24, 39);
        const QRect inGroup(26, 0, 24, 39);
        const QIcon ownIdle(QStringLiteral(":/Data/GreenDotForUser.png"));
        const QIcon unregistered(QStringLiteral(":/Data/RedDot.png"));
        QCOMPARE(iconArea(paintRow(at("100"), {}), top), expected(ownIdle, top));
        QCOMPARE(iconArea(paintRow(at("Смена/100"), {}), inGroup), expected(ownIdle, inGroup));
        QCOMPARE(iconArea(paintRow(at("Охрана/2002"), {}), inGroup), expected(unregistered, inGroup));
        // The two icons differ, so the comparisons above can tell them apart.
        QVERIFY(expected(ownIdle, top) != expected(unregistered, top));

        const QIcon closed(QStringLiteral(":/Data/branch-closed.png"));
        const QIcon open(QStringLiteral(":/Data/branch-open.png"));
        QVERIFY(expected(closed, top) != expected(open, top));
        QCOMPARE(iconArea(paintRow(at("Охрана"), {}), top), expected(closed, top));
        // Expanding on the view alone switches the painted mark, with the same option state passed
        // to paintRow.
        view->expand(at("Охрана"));
        QCOMPARE(iconArea(paintRow(at("Охрана"), {}), top), expected(open, top));
    }

    // The live view paints through its delegate: the selected group in the accent blue.
    void liveView()
    {
        // Focus makes the current row paint its focus frame.
        view->setFocus();
        // Clicking at x 100, outside the expand zone, makes Связь selected and current without
        // opening it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pointIn("Связь", 100));
        const QRect rect = view->visualRect(at("Связь"));
        const QImage shown = view->viewport()->grab().toImage();
        // A point near the top right of the row, clear of text and counters, shows the selection
        // colour.
        QCOMPARE(QColor(shown.pixel(rect.right() - 4, rect.top() + 3)), QColor(41, 143, 204));
        // The current row has the focus frame; the others their separator line.
        QCOMPARE(QColor(shown.pixel(rect.left() + 1, rect.center().y())), QColor(Qt::green));
        const QRect other = view->visualRect(at("Склад"));
        // In the live view a plain row's background is white, the view's own rather than
        // paintRow's.
        QCOMPARE(QColor(shown.pixel(other.right() - 4, other.top() + 3)), QColor(Qt::white));
        QCOMPARE(QColor(shown.pixel(other.center().x(), other.bottom())), QColor(232, 232, 232));
    }
};

// Creates the QApplication the widgets, the clipboard and the style sheet need, then runs every
// private slot with its data rows.
QTEST_MAIN(tst_userlistview)
#include "tst_userlistview.moc"
