// SPDX-License-Identifier: GPL-3.0-or-later
// The conference list: one row always selected while there are rows, the selection reported to the
// window as a deselection before a selection, the selected conference's server name, the copy
// action of the context menu, and the painting of a row.
#include "ConferenceFixture.h"
#include "ConferenceListItemDelegate.h"
#include "ConferenceListView.h"
#include "ConferenceParticipantsView.h"
#include "Look.h"
#include "PaintedRegion.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStringListModel>

#include <memory>

using namespace fixture;

namespace {

// The conference page as the window wires it: the list's selection picks the member view's model.
struct Page
{
    explicit Page(ConferenceListModel *model)
    {
        QObject::connect(&list, &ConferenceListView::itemSelected, &list,
                         [this, model](const QModelIndex &i) {
                             log << "selected:" + i.data(ConferenceListModel::ConferenceNameRole).toString();
                             members.setModel(model->participantsModelAt(i.row()).data());
                         });
        QObject::connect(&list, &ConferenceListView::itemDeselected, &list, [this](const QModelIndex &i) {
            log << "deselected:" + i.data(ConferenceListModel::ConferenceNameRole).toString();
            members.setModel(nullptr);
        });
        list.setModel(model);
        list.resize(300, 400);
        members.resize(400, 400);
        list.show();
        members.show();
        list.setCurrentIndex(model->index(0, 0));
    }
    QStringList take() { return std::exchange(log, {}); }
    QString selected() const
    {
        QString name;
        return list.selectedConference(name) ? name : QStringLiteral("none");
    }
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers,
                          list.visualRect(list.model()->index(row, 0)).center());
    }

    ConferenceListView list;
    ConferenceParticipantsView members;
    QStringList log;
};

QImage paintRow(ConferenceListView &view, const QModelIndex &row, QStyle::State state)
{
    QImage image(300, Look::conferenceRowHeight(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = image.rect();
    option.font = view.font();
    option.state = QStyle::State_Enabled | state;
    QPainter painter(&image);
    view.itemDelegate()->paint(&painter, option, row);
    return image;
}

bool hasPixel(const QImage &image, const QRect &area, const QColor &colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

} // namespace

class tst_conferencelistview : public QObject
{
    Q_OBJECT
    std::unique_ptr<Environment> env;

    void apply(const EventSocketClient::Event &e) { env->model->conferenceEvent(e); }

private slots:
    void init()
    {
        env = std::make_unique<Environment>();
        apply(conferenceEvent("conference-create", "5001"));
        apply(conferenceEvent("conference-create", "5002"));
    }
    void cleanup() { env.reset(); }

    // A click selects another row; a modifier click on the selected row deselects it and the first
    // row is selected again. The window hears of the old row before the new one, so the member view
    // passes through showing nothing.
    void selectionChanges()
    {
        Page page(env->model);
        QCOMPARE(page.take(), QStringList{"selected:0"});
        QCOMPARE(page.members.model(), env->members("0").data());

        page.click(2);
        QCOMPARE(page.take(), (QStringList{"deselected:0", "selected:5002"}));
        QCOMPARE(page.members.model(), env->members("5002").data());
        page.click(2, Qt::ControlModifier);
        QCOMPARE(page.take(), (QStringList{"deselected:5002", "selected:0"}));
        page.click(0, Qt::ControlModifier);
        QCOMPARE(page.take(), (QStringList{"deselected:0", "selected:0"}));
        QCOMPARE(page.selected(), QStringLiteral("0"));
        page.list.clearSelection();
        QCOMPARE(page.take(), (QStringList{"deselected:0", "selected:0"}));
    }

    // New rows keep the selection; into a list without a selection the first row comes selected.
    void insertedRows()
    {
        Page page(env->model);
        page.click(1);
        page.take();
        apply(conferenceEvent("conference-create", "5003"));
        QCOMPARE(env->model->createConference(), 4);
        QCOMPARE(page.take(), QStringList());
        QCOMPARE(page.selected(), QStringLiteral("5001"));

        QStringListModel empty;
        ConferenceListView view;
        view.setModel(&empty);
        QSignalSpy selected(&view, &ConferenceListView::itemSelected);
        QString name = QStringLiteral("kept");
        QVERIFY(!view.selectedConference(name));
        QCOMPARE(name, QStringLiteral("kept"));
        QTest::ignoreMessage(QtDebugMsg,
                             "--> ConferenceListView::selectionChanged(): nothing selected, selecting first");
        empty.insertRows(0, 2);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().first().toModelIndex().row(), 0);
        QCOMPARE(view.currentIndex().row(), 0);
    }

    // The selected conference is known by its server name, also when a display name is set for it.
    void selectedConferenceName()
    {
        Page page(env->model);
        QCOMPARE(env->model->index(0, 0).data().toString(), QStringLiteral("Основная"));
        QCOMPARE(page.selected(), QStringLiteral("0"));
        page.click(1);
        QCOMPARE(page.selected(), QStringLiteral("5001"));
    }

    // Rows going away under the selection: a conference the server no longer lists, an empty
    // ordinary conference whose last member row the dispatcher clears in the member view (the
    // member model goes with its conference in the middle of the click), and the selected row
    // together with every row after it.
    void selectedRowRemoved()
    {
        Page page(env->model);
        page.click(1);
        page.take();
        env->model->conferenceListReceived(xmlList({conference("0", {}), conference("5002", {})}), {});
        QCOMPARE(page.take(), (QStringList{"deselected:5001", "selected:5002"}));
        QCOMPARE(page.selected(), QStringLiteral("5002"));

        // A failed call is the only row of conference 5002.
        apply(placeholder("5002", uri("2003"), "-ERR USER_NOT_REGISTERED", ""));
        QPointer<ConferenceParticipantsModel> gone = env->members("5002").data();
        QCOMPARE(page.members.model(), gone.data());
        const QRect row = page.members.visualRect(gone->index(0, 0));
        QTest::mouseClick(page.members.viewport(), Qt::LeftButton, {},
                          QPoint(row.left() + row.width() - 25, row.center().y()));
        QVERIFY(!gone);
        QCOMPARE(dump(*env->model), QStringList{"0|I|"});
        QCOMPARE(page.take(), (QStringList{"deselected:5002", "selected:0"}));
        QCOMPARE(page.members.model(), env->members("0").data());
        page.members.grab();

        // The selected row and all after it at once: the first row that stays is selected.
        env->model->createConference();
        env->model->createConference();
        page.click(1);
        page.take();
        env->model->removeRows(1, 2);
        QCOMPARE(page.take(), (QStringList{"deselected:конференция-1", "selected:0"}));
        page.list.grab();
    }

    // The only row goes (the primary conference renamed in the settings): nothing is selected while
    // it goes, and its successor is selected once it comes.
    void onlyRowReplaced()
    {
        env->model->conferenceListReceived(xmlList({}), {});
        Page page(env->model);
        QCOMPARE(page.take(), QStringList{"selected:0"});
        config.PrimaryConferenceId = QStringLiteral("7");
        env->model->configChanged();
        // (The new row is selected as it comes, before the model names it.)
        QCOMPARE(page.take(), (QStringList{"deselected:0", "selected:"}));
        QCOMPARE(page.selected(), QStringLiteral("7"));
        QCOMPARE(page.members.model(), env->members("7").data());
        page.list.grab();
    }

    // Subscribers dragged from the subscriber tree and dropped on the list reach the model: onto a
    // conference the server runs they are called in, onto the empty area below the rows they are
    // planned in a new conference.
    void drops()
    {
        Page page(env->model);
        SignalLog log(env->model);
        const QModelIndexList subscriber =
            env->users->match(env->users->index(0, 0), UserListModel::UriRole, uri("2002"), 1,
                              Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(subscriber.size(), 1);
        const std::unique_ptr<QMimeData> drag(env->users->mimeData(subscriber));
        // As a drag arrives: it enters the list (which takes it), moves to the place and is dropped.
        const auto drop = [&](const QPoint &at) {
            QDragEnterEvent enter(at, Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(page.list.viewport(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(page.list.viewport(), &move);
            QDropEvent event(at, Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(page.list.viewport(), &event);
            return enter.isAccepted() && event.isAccepted();
        };
        QVERIFY(page.list.acceptDrops());
        QVERIFY(drop(page.list.visualRect(env->model->index(1, 0)).center()));
        QCOMPARE(log.take(), QStringList{"call:5001:2002"});
        QVERIFY(drop(QPoint(20, page.list.visualRect(env->model->index(2, 0)).bottom() + 30)));
        QCOMPARE(dump(*env->model).last(), QStringLiteral("конференция-1|I|virtual=2002/0"));
        QCOMPARE(log.take(), QStringList());
    }

    // The context menu of a row copies its display text; empty space below the rows has no menu.
    void copyName()
    {
        Page page(env->model);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        const QPoint below(10, page.list.visualRect(env->model->index(2, 0)).bottom() + 20);
        QContextMenuEvent nothing(QContextMenuEvent::Mouse, below, page.list.viewport()->mapToGlobal(below));
        QApplication::sendEvent(page.list.viewport(), &nothing);
        QVERIFY(!QApplication::activePopupWidget());

        for (const int row : {0, 2}) {
            QString title;
            QTimer::singleShot(0, this, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                title = menu->title();
                QAction *copy = menu->findChild<QAction *>(QStringLiteral("copyConferenceName"));
                QCOMPARE(copy->text(), QStringLiteral("Копировать имя конференции"));
                QCOMPARE(menu->actions(), QList<QAction *>{copy});
                copy->trigger();
                menu->close();
            });
            const QPoint at = page.list.visualRect(env->model->index(row, 0)).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, page.list.viewport()->mapToGlobal(at));
            QApplication::sendEvent(page.list.viewport(), &event);
            const QString shown = row == 0 ? QStringLiteral("Основная") : QStringLiteral("5002");
            QCOMPARE(title, shown);
            QCOMPARE(QApplication::clipboard()->text(QClipboard::Clipboard), shown);
        }
        // Only the menu's own action copies.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        page.list.copyName();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // The colours of a row by selection, mouse and whether the server runs the conference.
    void colours_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("name");
        QTest::addColumn<QColor>("count");
        QTest::addColumn<QString>("icon");
        const QColor black(0, 0, 0), white(255, 255, 255), grey(158, 158, 158);
        const int selected = QStyle::State_Selected, hovered = QStyle::State_MouseOver;
        const QString normalIcon = QStringLiteral(":/Data/menu_conferences.png");
        const QString whiteIcon = QStringLiteral(":/Data/menu_conferences_white.png");
        QTest::newRow("active") << true << 0 << white << black << grey << normalIcon;
        QTest::newRow("active, under the mouse")
            << true << hovered << QColor(243, 243, 243) << black << grey << normalIcon;
        QTest::newRow("inactive") << false << 0 << QColor(232, 232, 232) << black << grey << whiteIcon;
        QTest::newRow("inactive, under the mouse")
            << false << hovered << QColor(226, 226, 226) << black << grey << whiteIcon;
        QTest::newRow("selected") << true << selected << QColor(41, 143, 204) << white
                                  << QColor(171, 204, 230) << whiteIcon;
        QTest::newRow("selected, inactive, under the mouse")
            << false << (selected | hovered) << QColor(41, 143, 204) << white << QColor(171, 204, 230)
            << whiteIcon;
    }
    void colours()
    {
        QFETCH(bool, active);
        QFETCH(int, state);
        QFETCH(QColor, background);
        QFETCH(QColor, name);
        QFETCH(QColor, count);
        QFETCH(QString, icon);
        for (int i = 0; i < 11; ++i)
            apply(addMember("5001", QString::number(20 + i), uri("2002")));
        if (!active)
            apply(conferenceEvent("conference-destroy", "5001"));
        ConferenceListView view;
        view.setModel(env->model);
        QFont font = view.font();
        font.setPixelSize(20);
        font.setBold(true);
        view.setFont(font);
        const QImage image = paintRow(view, env->model->index(1, 0), QStyle::State(state));
        QCOMPARE(image.pixelColor(5, 5), background);
        QCOMPARE(image.pixelColor(150, 39), Look::rowSeparator());
        QVERIFY2(hasPixel(image, QRect(45, 5, 100, 30), name), "the name in its colour");
        QVERIFY2(hasPixel(image, QRect(250, 5, 37, 30), count), "the member count in its colour");
        QVERIFY(!hasPixel(image, QRect(0, 0, 300, 40), Look::focusFrame()));
        // The icon, 24 pixels wide, 13 from the left edge.
        QImage expected(24, 40, QImage::Format_RGB32);
        expected.fill(background);
        QPainter painter(&expected);
        QIcon(icon).paint(&painter, expected.rect(), Qt::AlignCenter);
        painter.end();
        QCOMPARE(image.copy(13, 0, 24, 39), expected.copy(0, 0, 24, 39));
        QVERIFY(expected.pixelColor(12, 20) != background);

        const QImage focused =
            paintRow(view, env->model->index(1, 0), QStyle::State(state) | QStyle::State_HasFocus);
        for (const QPoint p : {QPoint(1, 1), QPoint(2, 20), QPoint(150, 2), QPoint(298, 37)})
            QCOMPARE(focused.pixelColor(p), Look::focusFrame());
        QCOMPARE(focused.pixelColor(3, 20), background);
    }

    // A member joining changes the count of its conference's row: that row is repainted, the list is
    // not laid out and painted again.
    void memberCountRepaintsItsRow()
    {
        ConferenceListView list;
        list.setModel(env->model);
        list.resize(300, 400);
        list.show();
        list.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&list) && QTest::qWaitForWindowActive(&list));
        PaintedRegion painted(list.viewport());
        painted.settle(list);
        apply(addMember("5001", "14", uri("2002")));
        QTRY_VERIFY(!painted.region.isEmpty());
        QCOMPARE(painted.region.boundingRect(), list.visualRect(env->model->index(1, 0)));
    }

    // A member who leaves and calls back takes his row again: his conference's row shows the same count
    // and is not repainted; only the row of the conference someone else joins is.
    void rejoinRepaintsNothing()
    {
        ConferenceListView list;
        list.setModel(env->model);
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        apply(addMember("5001", "14", uri("2002")));
        PaintedRegion painted(list.viewport());
        painted.settle(list);
        apply(memberAction("del-member", "5001", "14"));
        apply(addMember("5001", "15", uri("2002")));
        apply(addMember("5002", "16", uri("2003")));
        QTRY_VERIFY(!painted.region.isEmpty());
        QCOMPARE(painted.region.boundingRect(), list.visualRect(env->model->index(2, 0)));
    }

    // The name gets what the count leaves; a long name is cut with an ellipsis.
    void layout()
    {
        const QFont font = QApplication::font();
        const QRect row(0, 0, 300, 40);
        const auto parts = ConferenceListItemDelegate::layout(row, font, QStringLiteral("5001"), 0);
        QCOMPARE(parts.icon, QRect(13, 0, 24, 40));
        QCOMPARE(parts.name.left(), 45);
        QCOMPARE(parts.nameText, QStringLiteral("5001"));
        const int countWidth = QFontMetrics(ConferenceListItemDelegate::countFont(font))
                                   .boundingRect(QStringLiteral("0"))
                                   .width();
        QCOMPARE(parts.name.right(), 299 - countWidth - 13);
        QCOMPARE(parts.count, QRect(0, 0, 287, 40));

        const QString longName = QStringLiteral("Очень длинное название конференции дежурной смены");
        const auto cut = ConferenceListItemDelegate::layout(row, font, longName, 123);
        QVERIFY(cut.nameText.endsWith(QChar(0x2026)));
        QVERIFY(QFontMetrics(font).horizontalAdvance(cut.nameText) <= cut.name.width());
        QVERIFY(cut.name.width() < parts.name.width());
    }
};

QTEST_MAIN(tst_conferencelistview)
#include "tst_conferencelistview.moc"
