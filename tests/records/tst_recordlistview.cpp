// SPDX-License-Identifier: GPL-3.0-or-later
// The record list view and its delegate: paging through the more-row against the real MariaDB, the
// selection signals, and what a row looks like in each state (time zone and date locale pinned).
#include "EslTestKit.h"
#include "Look.h"
#include "RecordListItemDelegate.h"
#include "RecordListModel.h"
#include "RecordListView.h"
#include "RecordsDatabase.h"
#include "TestEnv.h"
#include "VelmarDispatcher.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <cstdlib>
#include <ctime>

namespace {
constexpr qint64 base = 1700000000; // 2023-11-14 22:13:20 UTC, 2023-11-15 01:13:20 in Moscow

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// One record row (or the more-row) in a model of its own, for painting.
QStandardItemModel *oneRow(const QString &title, bool more = false, bool conference = true)
{
    auto *model = new QStandardItemModel(1, 1);
    const QModelIndex i = model->index(0, 0);
    model->setData(i, title);
    model->setData(i, at(base), RecordListModel::StartTimeRole);
    model->setData(i, at(base + 3600), RecordListModel::EndTimeRole);
    model->setData(i, conference, RecordListModel::IsConferenceRole);
    model->setData(i, more, RecordListModel::MoreRole);
    return model;
}

// The row painted by the delegate into a 400 x 40 picture, in the list's font.
QImage paintRow(const QModelIndex &index, QStyle::State state)
{
    RecordListView view; // the font and style a row gets in the list
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = QRect(0, 0, 400, 40);
    option.state = state | QStyle::State_Enabled;
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    RecordListItemDelegate().paint(&painter, option, index);
    return image;
}

// How many pixels of the area have exactly this colour.
int count(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            n += QColor(image.pixel(x, y)) == colour;
    return n;
}

// Leftmost column from `from` on that holds the colour; -1 when none.
int firstColumnWith(const QImage &image, int from, const QColor &colour)
{
    for (int x = from; x < image.width(); ++x)
        if (count(image, QRect(x, 0, 1, image.height()), colour) > 0)
            return x;
    return -1;
}

} // namespace

class tst_recordlistview : public QObject
{
    Q_OBJECT

    RecordsDatabase db;

    // A model as the entry point makes it, shown by the view as the window shows it.
    struct Fixture
    {
        RecordListModel model;
        RecordListView view;
        QSignalSpy done{&model, &RecordListModel::recordFilterDone};
        QSignalSpy queries{&model, &RecordListModel::sqlQuery};
        QSignalSpy selected{&view, &RecordListView::itemSelected};
        QSignalSpy deselected{&view, &RecordListView::itemDeselected};
        Fixture()
        {
            view.setModel(&model); // reports that nothing is selected
            deselected.clear();
            view.resize(400, 300);
            view.show();
        }
        bool filter(int type, qint64 from, qint64 to)
        {
            const int before = done.count();
            model.ApplyRecordFilter(type, at(from), at(to));
            return QTest::qWaitFor([&] { return done.count() > before; }, 10000);
        }
        void click(int row)
        {
            const QModelIndex index = model.index(row, 0);
            view.scrollTo(index);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
        }
        QList<quint64> ids() const
        {
            QList<quint64> out;
            for (int r = 0; r < model.rowCount(); ++r)
                out << model.index(r, 0).data(RecordListModel::RecordIdRole).toULongLong();
            return out;
        }
    };

private slots:
    void delegateIsTheRecordDelegate()
    {
        RecordListView view;
        QVERIFY(qobject_cast<RecordListItemDelegate *>(view.itemDelegate()));
        QCOMPARE(view.iconSize(), QSize(24, 24));
        QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!view.tabKeyNavigation());
    }

    // A press on the more-row of a full first page asks for OFFSET 20: the more-row goes at once and
    // the next records follow, the old more-row record first. Presses elsewhere ask for nothing.
    void moreRowLoadsTheNextPage()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        QVERIFY2(db.open(), qPrintable(db.lastError()));
        QVERIFY2(db.createTables(), qPrintable(db.lastError()));
        RecordsDatabase::useDispatcherAccount();
        QList<quint64> all;
        for (int n = 0; n < 25; ++n) {
            QVERIFY(db.addConference(100 + n, QStringLiteral("конф-%1").arg(n), base + 60 * n, base + 60 * n + 30));
            all << 100 + n;
        }

        Fixture f;
        QVERIFY(f.filter(1, base, base + 3600));
        QCOMPARE(f.ids(), all.mid(0, 21));
        QVERIFY(f.model.index(20, 0).data(RecordListModel::MoreRole).toBool());

        f.click(3); // a record: selected, nothing asked
        QCOMPARE(f.queries.count(), 1);
        QCOMPARE(f.selected.count(), 1);

        f.click(20);
        QCOMPARE(f.queries.count(), 2);
        QVERIFY2(f.queries.last().at(0).toString().endsWith(QStringLiteral(" LIMIT 21 OFFSET 20")),
                 qPrintable(f.queries.last().at(0).toString()));
        QCOMPARE(f.model.rowCount(), 20); // the more-row is gone at once
        QVERIFY(QTest::qWaitFor([&] { return f.done.count() == 2; }, 10000));
        QCOMPARE(f.ids(), all);
        QVERIFY(!f.model.index(24, 0).data(RecordListModel::MoreRole).toBool());

        // Below the last row there is nothing to press.
        f.view.resize(400, 25 * 40 + 100);
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(10, 25 * 40 + 50));
        QCOMPARE(f.queries.count(), 2);
    }

    // A selected record is announced; moving the selection announces only the new one; a new filter
    // empties the list and announces that nothing is selected.
    void selectionSignals()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        QVERIFY2(db.open(), qPrintable(db.lastError()));
        QVERIFY2(db.createTables(), qPrintable(db.lastError()));
        RecordsDatabase::useDispatcherAccount();
        QVERIFY(db.addConference(1, QStringLiteral("Штаб"), base, base + 60));
        QVERIFY(db.addConversation(2, base + 10, base + 70, QStringLiteral("1001"), QStringLiteral("1002")));

        Fixture f;
        QVERIFY(f.filter(0, base, base + 3600));
        f.click(0);
        QCOMPARE(f.selected.count(), 1);
        QCOMPARE(f.selected.last().at(0).toModelIndex(), f.model.index(0, 0));
        f.click(1);
        QCOMPARE(f.selected.count(), 2);
        QCOMPARE(f.selected.last().at(0).toModelIndex(), f.model.index(1, 0));
        QCOMPARE(f.deselected.count(), 0);

        QVERIFY(f.filter(2, base, base + 3600));
        QCOMPARE(f.deselected.count(), 1);
        QCOMPARE(f.selected.count(), 2);
    }

    // A more-row shown through a model of another kind cannot ask for a page: logged, nothing else.
    void moreRowOfAnotherModel()
    {
        QScopedPointer<QStandardItemModel> model(oneRow(RecordListItemDelegate::moreText(), true));
        RecordListView view;
        view.setModel(model.data());
        view.show();
        QTest::ignoreMessage(QtCriticalMsg, "RecordListView::mousePressEvent(): cannot get model");
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model->index(0, 0)).center());
    }

    // The two lines of a date column, in local time and the locale's short formats.
    void dateLines_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("late evening in UTC is the next day here") << base << QStringList{"15.11.2023", "01:13"};
        QTest::newRow("an end read as NULL") << qint64(0) << QStringList{"01.01.1970", "03:00"};
        QTest::newRow("same day, later") << base + 3600 << QStringList{"15.11.2023", "02:13"};
    }
    void dateLines()
    {
        QFETCH(qint64, seconds);
        QFETCH(QStringList, lines);
        QCOMPARE(RecordListItemDelegate::dateLines(at(seconds)), lines);
    }

    // Colours of a row by state, at points clear of text and icon.
    void rowPixels_data()
    {
        QTest::addColumn<bool>("more");
        QTest::addColumn<int>("state");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QColor>("colour");
        const int none = int(QStyle::State_None), hover = int(QStyle::State_MouseOver),
                  selected = int(QStyle::State_Selected), focus = int(QStyle::State_HasFocus);
        const QPoint clear(5, 10), bottom(200, 39), frame(1, 20);
        QTest::newRow("record") << false << none << clear << Look::recordBackground();
        QTest::newRow("record, pointer over it") << false << hover << clear << Look::recordHoverBackground();
        QTest::newRow("record, selected") << false << selected << clear << Look::recordSelectedBackground();
        QTest::newRow("record, selected, pointer over it")
            << false << (selected | hover) << clear << Look::recordSelectedBackground();
        QTest::newRow("record, separator") << false << none << bottom << Look::recordSeparator();
        QTest::newRow("record, selected, separator") << false << selected << bottom << Look::recordSeparator();
        QTest::newRow("record, focus frame") << false << focus << frame << Look::recordFocusFrame();
        QTest::newRow("record, no focus frame") << false << none << frame << Look::recordBackground();
        QTest::newRow("more-row") << true << none << clear << Look::recordBackground();
        QTest::newRow("more-row, pointer over it") << true << hover << clear << Look::recordHoverBackground();
        QTest::newRow("more-row, separator") << true << none << bottom << Look::recordSeparator();
    }
    void rowPixels()
    {
        QFETCH(bool, more);
        QFETCH(int, state);
        QFETCH(QPoint, point);
        QFETCH(QColor, colour);
        QScopedPointer<QStandardItemModel> model(oneRow(QStringLiteral("Штаб"), more));
        const QImage image = paintRow(model->index(0, 0), QStyle::State(state));
        QCOMPARE(QColor(image.pixel(point)), colour);
    }

    // Text colours by state: the title at the left, the dates at the right, "Еще..." in the middle;
    // each area holds its colour of the state and, where that is not the background, not the other
    // state's.
    void textColours_data()
    {
        QTest::addColumn<bool>("more");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("otherStates");
        const QRect title(40, 3, 100, 33), dates(260, 3, 132, 33), middle(150, 3, 100, 33);
        QTest::newRow("title") << false << false << title << Look::recordTitle() << Look::recordTitleSelected();
        QTest::newRow("title, selected") << false << true << title << Look::recordTitleSelected()
                                         << Look::recordTitle();
        QTest::newRow("dates") << false << false << dates << Look::recordDates() << Look::recordDatesSelected();
        QTest::newRow("dates, selected") << false << true << dates << Look::recordDatesSelected()
                                         << Look::recordDates();
        QTest::newRow("more") << true << false << middle << Look::recordMore() << Look::recordMoreSelected();
        QTest::newRow("more, selected") << true << true << middle << Look::recordMoreSelected()
                                        << Look::recordMore();
    }
    void textColours()
    {
        QFETCH(bool, more);
        QFETCH(bool, selected);
        QFETCH(QRect, area);
        QFETCH(QColor, colour);
        QFETCH(QColor, otherStates);
        QScopedPointer<QStandardItemModel> model(
            oneRow(more ? RecordListItemDelegate::moreText() : QStringLiteral("Штаб"), more));
        const QImage image = paintRow(model->index(0, 0), selected ? QStyle::State_Selected : QStyle::State_None);
        QVERIFY(count(image, area, colour) > 0);
        if (otherStates != RecordListItemDelegate::colours(selected, false).background)
            QCOMPARE(count(image, area, otherStates), 0);
    }

    // The icon by kind and selection, centred in the 24 px square 8 px from the left.
    void icons_data()
    {
        QTest::addColumn<bool>("conference");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("icon");
        QTest::newRow("conference") << true << false << ":/Data/menu_conferences.png";
        QTest::newRow("conference, selected") << true << true << ":/Data/menu_conferences_white.png";
        QTest::newRow("conversation") << false << false << ":/Data/TelephoneCallSmall.png";
        QTest::newRow("conversation, selected") << false << true << ":/Data/units_phonecall_white.png";
    }
    void icons()
    {
        QFETCH(bool, conference);
        QFETCH(bool, selected);
        QFETCH(QString, icon);
        QScopedPointer<QStandardItemModel> model(oneRow(QStringLiteral("Штаб"), false, conference));
        const QImage row = paintRow(model->index(0, 0), selected ? QStyle::State_Selected : QStyle::State_None);
        const QRect area(8, 8, 24, 24);
        QImage background(area.size(), QImage::Format_RGB32);
        background.fill(RecordListItemDelegate::colours(selected, false).background);
        QImage expected = background;
        QPainter painter(&expected);
        QIcon(icon).paint(&painter, expected.rect(), Qt::AlignCenter);
        painter.end();
        QVERIFY(expected != background); // there is an icon to see
        QCOMPARE(row.copy(area), expected);
    }

    // A very long title is cut before the start column; the date columns keep their places.
    void longTitleGivesWay()
    {
        QScopedPointer<QStandardItemModel> shortTitle(oneRow(QStringLiteral("Штаб")));
        QScopedPointer<QStandardItemModel> longTitle(oneRow(QStringLiteral("Оперативное совещание ").repeated(10)));
        const QImage a = paintRow(shortTitle->index(0, 0), QStyle::State_None);
        const QImage b = paintRow(longTitle->index(0, 0), QStyle::State_None);
        const int startColumn = firstColumnWith(a, 100, Look::recordDates());
        QVERIFY(startColumn > 200);
        QCOMPARE(b.copy(startColumn, 0, 400 - startColumn, 40), a.copy(startColumn, 0, 400 - startColumn, 40));
        QCOMPARE(count(b, QRect(startColumn - 4, 0, 4, 40), Look::recordTitle()), 0);
        QVERIFY(count(b, QRect(startColumn - 40, 0, 36, 40), Look::recordTitle()) > 0);
    }
};

// Dates are painted in local time and the locale's short formats: both pinned for the whole process.
// The system locale is read once, at its first use, and the console's logs use it before main (they
// name their files by date), so this runs ahead of every other initialiser.
__attribute__((constructor(101))) static void pinClockAndLocale()
{
    ::setenv("TZ", "MSK-3", 1);
    ::unsetenv("LC_ALL");
    ::setenv("LC_TIME", "ru_RU.UTF-8", 1);
    tzset();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setStyleSheet(VelmarDispatcher::styleSheet()); // list items 40 px high, as in the console
    tst_recordlistview test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordlistview.moc"
