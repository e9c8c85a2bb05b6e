// SPDX-License-Identifier: GPL-3.0-or-later
// The paged record list against the real MariaDB server.
#include "EslTestKit.h"
#include "MessageBoxes.h"
#include "RecordListModel.h"
#include "RecordsDatabase.h"
#include "TestEnv.h"

#include <QAbstractItemModelTester>
#include <QStringListModel>
#include <QtTest>

#include <ctime>

namespace {
// Start of every generated record; each test places its records at fixed offsets from here, so the
// expected seconds can be written as plain sums.
constexpr qint64 base = 1700000000; // 2023-11-14 22:13:20 UTC

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// One row as "kind id start end title", the more-row marked with a trailing "+".
QStringList rows(const RecordListModel &model)
{
    QStringList out;
    // Columns are ignored: only column 0 is read, and every value comes from its roles.
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r, 0);
        // The flag reads as "conf" or "call", and the times are whole epoch seconds, so a row
        // compares as one exact string.
        out << QStringLiteral("%1 %2 %3 %4 %5%6")
                   .arg(i.data(RecordListModel::IsConferenceRole).toBool() ? QStringLiteral("conf")
                                                                           : QStringLiteral("call"))
                   .arg(i.data(RecordListModel::RecordIdRole).toULongLong())
                   .arg(i.data(RecordListModel::StartTimeRole).toDateTime().toSecsSinceEpoch())
                   .arg(i.data(RecordListModel::EndTimeRole).toDateTime().toSecsSinceEpoch())
                   .arg(i.data(Qt::DisplayRole).toString())
                   .arg(i.data(RecordListModel::MoreRole).toBool() ? QStringLiteral(" +") : QString());
    }
    return out;
}
} // namespace

class tst_recordlistmodel : public QObject
{
    Q_OBJECT

    RecordsDatabase db;
    // Each message box the model would show is collected here instead, so a test can assert that
    // none appeared or inspect the one that did.
    QList<MessageBoxes::Box> boxes;

    // A model as the entry point makes it, checked throughout by the model tester.
    struct Fixture
    {
        // Declared first, so the testers and spies below are built after the model and destroyed
        // before it.
        RecordListModel model;
        // QtTest reporting turns any model contract violation seen during the test into a failure
        // of the current test function.
        QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
        QAbstractItemModelTester participantsTester{model.participantsModel(),
                                                    QAbstractItemModelTester::FailureReportingMode::QtTest};
        // Counts finished pages; the helpers wait on this count rising rather than on any row
        // count.
        QSignalSpy done{&model, &RecordListModel::recordFilterDone};
        // Each emission carries the SQL text as its first argument; tests read the LIMIT/OFFSET
        // and the time bounds from it.
        QSignalSpy queries{&model, &RecordListModel::sqlQuery};
    };

    // Applies a filter and waits for the end of its first page.
    static bool filter(Fixture &f, int type, const QDateTime &from, const QDateTime &to)
    {
        // The count is taken before the call, so an earlier page's signal cannot satisfy the wait.
        const int before = f.done.count();
        f.model.ApplyRecordFilter(type, from, to);
        // Returns false after 10 s without a new end, which the caller's QVERIFY turns into a
        // failure.
        return QTest::qWaitFor([&] { return f.done.count() > before; }, 10000);
    }
    static bool nextPage(Fixture &f)
    {
        const int before = f.done.count();
        f.model.loadNextPage();
        return QTest::qWaitFor([&] { return f.done.count() > before; }, 10000);
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        QVERIFY2(db.open(), qPrintable(db.lastError()));
        QVERIFY2(db.createTables(), qPrintable(db.lastError()));
        // Every box is answered with Ok immediately, so no dialog ever blocks the event loop while
        // queries run.
        MessageBoxes::setTestHandler([this](const MessageBoxes::Box &box) {
            boxes << box;
            return QMessageBox::Ok;
        });
    }
    // An empty handler restores normal box behaviour once all tests have run.
    void cleanupTestCase() { MessageBoxes::setTestHandler({}); }

    void init()
    {
        // Every test starts from empty tables, so the ids and counts it asserts are only its own.
        QVERIFY2(db.clear(), qPrintable(db.lastError()));
        boxes.clear();
        RecordsDatabase::useDispatcherAccount();
        // Resets the primary conference so a label set by primaryConferenceLabel cannot rename
        // rows in later tests.
        config.PrimaryConferenceId = QStringLiteral("0");
        config.PrimaryConferenceDisplayName.clear();
    }

    // Records one minute apart; for type 0 conferences and conversations alternate.
    void pages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("pageRows"); // rows after each page, the more-row included
        QTest::newRow("20 conferences, no more-row") << 1 << 20 << QList<int>{20};
        QTest::newRow("21 conversations") << 2 << 21 << QList<int>{21, 21};
        // Pages hold 20 records and fetch 21; the 21st becomes the more-row. For 45 records: 21
        // rows (20 plus more-row), then 41, then 45 with no more-row.
        QTest::newRow("45 of both kinds") << 0 << 45 << QList<int>{21, 41, 45};
    }
    void pages()
    {
        QFETCH(int, type);
        QFETCH(int, count);
        QFETCH(QList<int>, pageRows);
        QStringList expected;
        for (int n = 0; n < count; ++n) {
            // Type 1 means only conferences, type 2 only conversations; type 0 mixes them, even n
            // being conferences.
            const bool conference = type == 1 || (type == 0 && n % 2 == 0);
            const qint64 start = base + 60 * n;
            const quint64 id = 100 + n;
            if (conference) {
                QVERIFY(db.addConference(id, QStringLiteral("конф-%1").arg(n), start, start + 30));
                expected << QStringLiteral("conf %1 %2 %3 конф-%4").arg(id).arg(start).arg(start + 30).arg(n);
            } else {
                QVERIFY(db.addConversation(id, start, start + 30, QStringLiteral("10%1").arg(n),
                                           QStringLiteral("Диспетчер")));
                // A conversation's title is its two parties joined by " - ".
                expected << QStringLiteral("call %1 %2 %3 10%4 - Диспетчер")
                                .arg(id)
                                .arg(start)
                                .arg(start + 30)
                                .arg(n);
            }
        }

        Fixture f;
        for (int page = 0; page < pageRows.size(); ++page) {
            // The first page comes from a new filter, each further page from loadNextPage on the
            // same model.
            QVERIFY(page == 0 ? filter(f, type, at(base), at(base + 3600)) : nextPage(f));
            QVERIFY(f.queries.last().at(0).toString().endsWith(
                QStringLiteral(" LIMIT 21 OFFSET %1").arg(20 * page)));
            const int listed = pageRows.at(page);
            // A more-row exists only when more rows are listed than the pages so far can hold. For
            // "21 conversations", page 0 lists 21 > 20 (more), page 1 lists 21 > 40 (none).
            const bool more = listed > 20 * (page + 1);
            // The more-row shows the data of the next record, so expected rows are a plain prefix
            // with a " +" suffix on the last.
            QStringList want = expected.mid(0, listed);
            if (more)
                want.last() += QStringLiteral(" +");
            QCOMPARE(rows(f.model), want);
            if (more)
                QCOMPARE(f.model.flags(f.model.index(listed - 1, 0)) & Qt::ItemIsSelectable, Qt::ItemFlags());
        }
        // Exactly one recordFilterDone per page, no extra ends from the overlap.
        QCOMPARE(f.done.count(), pageRows.size());
        QVERIFY(boxes.isEmpty());
    }

    // A record is listed when it ends at or after the lower bound and starts at or before the upper
    // one; a conference only with a recording. Both tables merge by start; titles keep Cyrillic.
    void rangeBoundsAndMerge()
    {
        const qint64 from = base, to = base + 1000;
        // Conference 1 ends exactly at the lower bound and conference 2 starts exactly at the
        // upper one; both bounds are inclusive.
        QVERIFY(db.addConference(1, QStringLiteral("Оперативное совещание"), from - 100, from));
        QVERIFY(db.addConference(2, QStringLiteral("Штаб"), to, to + 100));
        QVERIFY(db.addConference(3, QStringLiteral("раньше"), from - 100, from - 1));
        QVERIFY(db.addConference(4, QStringLiteral("позже"), to + 1, to + 100));
        // The trailing false records it without a recording, so it falls in range but is never
        // listed.
        QVERIFY(db.addConference(5, QStringLiteral("без записи"), from + 10, from + 20, false));
        QVERIFY(
            db.addConversation(6, from - 10, to + 10, QStringLiteral("Иванов"), QStringLiteral("Петров")));
        QVERIFY(db.addConversation(7, from - 50, from, QStringLiteral("1001"), QStringLiteral("1002")));
        QVERIFY(db.addConversation(8, to + 1, to + 5, QStringLiteral("1001"), QStringLiteral("1003")));
        // No end time: the end comparison cannot hold, and conversation 9 is absent from every
        // expected list below.
        QVERIFY(db.addConversation(9, from + 1, QVariant(), QStringLiteral("1001"), QStringLiteral("1004")));

        Fixture f;
        QVERIFY(filter(f, 0, at(from), at(to)));
        // Merged order is by start: from−100, from−50, from−10, then to.
        QCOMPARE(rows(f.model),
                 QStringList({QStringLiteral("conf 1 %1 %2 Оперативное совещание").arg(from - 100).arg(from),
                              QStringLiteral("call 7 %1 %2 1001 - 1002").arg(from - 50).arg(from),
                              QStringLiteral("call 6 %1 %2 Иванов - Петров").arg(from - 10).arg(to + 10),
                              QStringLiteral("conf 2 %1 %2 Штаб").arg(to).arg(to + 100)}));

        QVERIFY(filter(f, 1, at(from), at(to)));
        // Conferences 1 and 2 only.
        QCOMPARE(rows(f.model).size(), 2);
        QVERIFY(filter(f, 2, at(from), at(to)));
        // Conversations 7 and 6 only.
        QCOMPARE(rows(f.model).size(), 2);
    }

    // The bounds are whole seconds clamped to what the query can compare, in any time zone.
    void boundsOutsideUnsignedSeconds_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<qint64>("recordStart");
        QTest::addColumn<QString>("bounds");
        // POSIX "MSK-3" is UTC+3, so local midnight is −10800 s, clamped to 0, and local noon is
        // 43200 − 10800 = 32400.
        QTest::newRow("1 January 1970 at UTC+3")
            << QByteArray("MSK-3") << QDateTime(QDate(1970, 1, 1), QTime(0, 0))
            << QDateTime(QDate(1970, 1, 1), QTime(12, 0)) << qint64(3600)
            << QStringLiteral(">= 0 AND UNIX_TIMESTAMP(startrecord) <= 32400 ");
        QTest::newRow("1969 at UTC") << QByteArray("UTC") << QDateTime(QDate(1969, 6, 1), QTime(10, 15))
                                     << QDateTime(QDate(1970, 1, 2), QTime(0, 0)) << qint64(0)
                                     << QStringLiteral(">= 0 AND UNIX_TIMESTAMP(startrecord) <= 86400 ");
        // 2030-01-01 UTC is 1893456000 s; 2200 lies past the largest unsigned 32-bit second count
        // and is clamped to 4294967295.
        QTest::newRow("after 2106") << QByteArray("UTC") << QDateTime(QDate(2030, 1, 1), QTime(0, 0))
                                    << QDateTime(QDate(2200, 1, 1), QTime(0, 0)) << qint64(1900000000)
                                    << QStringLiteral(
                                           ">= 1893456000 AND UNIX_TIMESTAMP(startrecord) <= 4294967295 ");
    }
    void boundsOutsideUnsignedSeconds()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(qint64, recordStart);
        QFETCH(QString, bounds);
        const QByteArray savedZone = qgetenv("TZ");
        qputenv("TZ", zone);
        // tzset makes the C library reread TZ, so local-time QDateTime conversions after this use
        // the new zone.
        tzset();
        // Restores the previous zone even when a check below fails and returns early.
        auto restore = qScopeGuard([&] {
            qputenv("TZ", savedZone);
            tzset();
        });
        // The data row's QDateTime was built as local time before the switch, and converts under
        // the current zone, here to −10800.
        if (zone == "MSK-3")
            QCOMPARE(from.toSecsSinceEpoch(), qint64(-3 * 3600)); // the zone took effect

        QVERIFY(db.addConference(1, QStringLiteral("ранняя"), recordStart, recordStart + 60));
        Fixture f;
        QVERIFY(filter(f, 1, from, to));
        QVERIFY2(f.queries.last().at(0).toString().contains(bounds),
                 qPrintable(f.queries.last().at(0).toString()));
        QCOMPARE(rows(f.model),
                 QStringList(QStringLiteral("conf 1 %1 %2 ранняя").arg(recordStart).arg(recordStart + 60)));
    }

    void unknownTypeChangesNothing_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("-1") << -1;
        // Both lie outside types 0–2.
        QTest::newRow("3") << 3;
    }
    void unknownTypeChangesNothing()
    {
        QFETCH(int, type);
        QVERIFY(db.addConference(1, QStringLiteral("a"), base, base + 60));
        Fixture f;
        QVERIFY(filter(f, 1, at(base), at(base + 60)));
        const QStringList before = rows(f.model);
        QCOMPARE(before.size(), 1);
        // Earlier queries are dropped, so any emission from the unknown type would show.
        f.queries.clear();
        f.model.ApplyRecordFilter(type, at(base), at(base + 60));
        // Rejected at once: no query is issued and there is nothing to wait for.
        QCOMPARE(f.queries.count(), 0);
        QCOMPARE(rows(f.model), before);
    }

    // Only a conference row named like the primary conference shows its display name.
    void primaryConferenceLabel()
    {
        // The conversation below gets the same title, to show that only a conference row is
        // relabelled.
        config.PrimaryConferenceId = QStringLiteral("1001 - 1002");
        config.PrimaryConferenceDisplayName = QStringLiteral("Главная");
        QVERIFY(db.addConference(1, QStringLiteral("1001 - 1002"), base, base + 60));
        QVERIFY(db.addConversation(2, base + 1, base + 60, QStringLiteral("1001"), QStringLiteral("1002")));
        Fixture f;
        QVERIFY(filter(f, 0, at(base), at(base + 60)));
        auto titles = [&] {
            return QStringList(
                {f.model.index(0, 0).data().toString(), f.model.index(1, 0).data().toString()});
        };
        QCOMPARE(titles(), QStringList({QStringLiteral("Главная"), QStringLiteral("1001 - 1002")}));

        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        // A call with no changed label emits no dataChanged.
        f.model.configChanged(); // nothing changed
        QCOMPARE(changed.count(), 0);
        config.PrimaryConferenceDisplayName.clear(); // the id itself is shown
        // The cleared display name changes row 0's text to the id; one signal covers rows 0–1 with
        // only DisplayRole.
        f.model.configChanged();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{Qt::DisplayRole});
        // Row 0 no longer matches the primary id and shows its own title; the text reads the same
        // as before, yet the call still emits a change.
        config.PrimaryConferenceId = QStringLiteral("0");
        config.PrimaryConferenceDisplayName = QStringLiteral("Штаб");
        f.model.configChanged();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(titles(), QStringList({QStringLiteral("1001 - 1002"), QStringLiteral("1001 - 1002")}));
    }

    // A page query that fails shows the database's reason, then still ends the filter.
    void failedPageQuery()
    {
        // A wrong password makes the page query fail at the server with an access error.
        config.LoginPassword = QStringLiteral("wrong");
        Fixture f;
        QList<int> doneAtBox;
        // setTestHandler returns the handler it replaces, so the class-wide recorder can be put
        // back by the guard below.
        MessageBoxes::Handler recorder = MessageBoxes::setTestHandler([&](const MessageBoxes::Box &box) {
            boxes << box;
            doneAtBox << f.done.count();
            return QMessageBox::Ok;
        });
        auto restore = qScopeGuard([&] { MessageBoxes::setTestHandler(recorder); });
        QVERIFY(filter(f, 1, at(base), at(base + 60)));
        QCOMPARE(boxes.size(), 1);
        // The box is shown before recordFilterDone is emitted: the done count is still 0 when it
        // appears.
        QCOMPARE(doneAtBox, QList<int>{0});
        // The failing type-1 page query as sent: recorded conferences overlapping the range,
        // ordered by start, first 21 rows.
        const QString query = QStringLiteral(
            "SELECT 1, id, UNIX_TIMESTAMP(startrecord), UNIX_TIMESTAMP(endtime), conference FROM cdr WHERE "
            "UNIX_TIMESTAMP(endtime) >= 1700000000 AND UNIX_TIMESTAMP(startrecord) <= 1700000060 AND "
            "has_record=1 "
            "ORDER BY startrecord LIMIT 21 OFFSET 0");
        const MessageBoxes::Box &box = boxes.first();
        QVERIFY2(box.text.startsWith(QStringLiteral("Ошибка выполнения запроса SQL \"") + query +
                                     QStringLiteral("\": Access denied for user")),
                 qPrintable(box.text));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QVERIFY(box.title.isEmpty());
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.defaultButton, QMessageBox::Ok);
        // A failed query leaves the list empty.
        QCOMPARE(f.model.rowCount(), 0);
    }

    // Rows and the end of a page query overtaken by a new filter are not counted into the new list,
    // and only the new filter's end is reported.
    void filterAppliedWhilePageQueryRuns()
    {
        // Thirty conferences, more than one page, so type 1 yields a more-row and a second page.
        for (int n = 0; n < 30; ++n)
            QVERIFY(db.addConference(100 + n, QStringLiteral("c%1").arg(n), base + n, base + n + 1));
        QVERIFY(db.addConversation(1, base, base + 5, QStringLiteral("1001"), QStringLiteral("1002")));
        Fixture f;
        f.model.ApplyRecordFilter(1, at(base), at(base + 100));
        // Issued before the first query can finish; its rows and end must be discarded.
        f.model.ApplyRecordFilter(2, at(base), at(base + 100));
        // Only the second filter's end is counted, and only the conversation is listed.
        QTRY_COMPARE(f.done.count(), 1);
        QCOMPARE(rows(f.model),
                 QStringList(QStringLiteral("call 1 %1 %2 1001 - 1002").arg(base).arg(base + 5)));

        // The same when the overtaken query is a further page.
        QVERIFY(filter(f, 1, at(base), at(base + 100)));
        QCOMPARE(f.model.rowCount(), 21);
        f.model.loadNextPage();
        f.model.ApplyRecordFilter(2, at(base), at(base + 100));
        // Counts so far: 1 from the first part, 2 from the type-1 filter, and 3 from this filter
        // only; the overtaken page adds none.
        QTRY_COMPARE(f.done.count(), 3);
        QCOMPARE(rows(f.model).size(), 1);
        QVERIFY(boxes.isEmpty());
    }

    // Rows too short to read are dropped; a NULL end reads as the epoch.
    void rowsAsDelivered_data()
    {
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QStringList>("expected");
        // Fewer than five columns cannot be read and add no row.
        QTest::newRow("four columns") << QStringList({"1", "2", "3", "4"}) << QStringList();
        QTest::newRow("NULL end") << QStringList({"0", "5", "100", "NULL", "x - y"})
                                  << QStringList("call 5 100 0 x - y");
        // Non-numeric text reads as 0: "yes" as not a conference, and id, start and end as 0; the
        // empty end also gives 0.
        QTest::newRow("not numbers") << QStringList({"yes", "id", "start", "", "t"})
                                     << QStringList("call 0 0 0 t");
    }
    void rowsAsDelivered()
    {
        QFETCH(QStringList, row);
        QFETCH(QStringList, expected);
        Fixture f;
        // Feeds a row directly, as a page query would deliver it, with no database involved.
        f.model.addLine(row, RecordListModel::PageQuery);
        QCOMPARE(rows(f.model), expected);
    }

    // An index that is no row of the model (none at all, or another model's) gets nothing and logs
    // nothing: views and the model tester ask about such indexes all the time.
    void foreignIndexesAreSilent()
    {
        Fixture f;
        // Columns are: conference flag, id, start, end, title.
        f.model.addLine({"0", "5", "100", "200", "x - y"}, RecordListModel::PageQuery);
        QCOMPARE(f.model.rowCount(), 1);
        QStringListModel other({QStringLiteral("a")});
        LogCapture log;
        // An invalid index and one from another model are both foreign to this model and to its
        // participants model.
        for (const QModelIndex &index : {QModelIndex(), other.index(0, 0)}) {
            for (QAbstractItemModel *model :
                 {static_cast<QAbstractItemModel *>(&f.model), static_cast<QAbstractItemModel *>(f.model.participantsModel())}) {
                QVERIFY(!model->data(index).isValid());
                QVERIFY(!model->setData(index, QStringLiteral("t")));
                QCOMPARE(model->flags(index), Qt::NoItemFlags);
            }
        }
        // Not one line may be logged for any of these calls.
        QCOMPARE(log.lines, QStringList());
        // The model's own row is untouched by the foreign calls.
        QCOMPARE(rows(f.model), QStringList("call 5 100 200 x - y"));
    }
};

// No widgets are created, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(tst_recordlistmodel)
#include "tst_recordlistmodel.moc"
