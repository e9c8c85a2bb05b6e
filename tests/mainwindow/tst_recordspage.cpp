// SPDX-License-Identifier: GPL-3.0-or-later
// The records page of the main window against the record tables of the real MariaDB: the filter's
// bounds as the database applies them, clearing the filter, and the panel of the selected record
// (title, date, time, the ends of the slider, the position text, the members).
#include "../records/RecordsDatabase.h"
#include "RecordsPage.h"
#include "TestEnv.h"

#include <QtTest>

#include <memory>

namespace {

// The one day on which the records of filterBounds and panel are placed.
const QDate day(2024, 3, 5);
// Conversations 5 and 6 lie on this day to test a from-date that falls before it.
const QDate epochDay(1970, 1, 1);

// Builds an element named by `name` that holds epoch seconds; for example, epoch("join_time", 100)
// gives <join_time type="UNIX-epoch">100</join_time>.
QString epoch(const char *name, qint64 seconds)
{
    return QStringLiteral("<%1 type=\"UNIX-epoch\">%2</%1>").arg(QLatin1String(name)).arg(seconds);
}

// A conference's call-detail record: its recorder (without times when `start` is 0) and its callers.
QString cdr(qint64 start, qint64 end, const QString &path, const QStringList &callers)
{
    // With start 0 the recorder gets no join_time, which panel() uses for a recording that cannot
    // be played.
    QString members =
        QStringLiteral("<member type=\"recording_node\">%1%2<record_path>%3</record_path></member>")
            .arg(start ? epoch("join_time", start) : QString(), epoch("leave_time", end), path);
    // Each caller joins 500 s and leaves 100 s before `end`; with end = start + 605 that is start
    // + 105 to start + 505.
    for (const QString &number : callers)
        members += QStringLiteral("<member type=\"caller\">%1%2<caller_profile><caller_id_number>%3"
                                  "</caller_id_number></caller_profile></member>")
                       .arg(epoch("join_time", end - 500), epoch("leave_time", end - 100), number);
    // The conference name "x" in the CDR does not appear among the titles that panel() expects.
    return QStringLiteral("<cdr><conference><name>x</name><members>%1</members></conference></cdr>")
        .arg(members);
}

} // namespace

class tst_recordspage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_TEST_SERVICE("TEST_DB_HOST"); }

    // Each test function gets a new page with the database opened and the tables created before it
    // adds its records.
    void init()
    {
        page.reset(new RecordsPage);
        QVERIFY2(page->db.open(), qPrintable(page->db.lastError()));
        QVERIFY2(page->db.createTables(), qPrintable(page->db.lastError()));
    }
    void cleanup() { page.reset(); }

    // The bounds run from the first second of the from-minute to the last second of the to-minute,
    // and a from-date before 1970 starts at 1 January 1970, at the from-time.
    void filterBounds_data()
    {
        // Type 0 lists every record, 1 only conferences and 2 only conversations, as the rows
        // below expect.
        QTest::addColumn<int>("type");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("listed");
        // From 10:15:42 to 12:30:05 the bounds become 10:15:00 and 12:30:59. Conversation 1 ends
        // at 10:14:59 and is left out, while 2 ends exactly at 10:15:00 and is kept. Conversation
        // 3 starts at 12:30:59 and is kept, while 4 starts at 12:31 and is left out.
        QTest::newRow("minutes, seconds ignored")
            << 0 << QDateTime(day, QTime(10, 15, 42)) << QDateTime(day, QTime(12, 30, 5))
            << QStringList{"1002 - 2", "смена", "1003 - 3"};
        QTest::newRow("conferences only")
            << 1 << QDateTime(day, QTime(10, 15)) << QDateTime(day, QTime(12, 30)) << QStringList{"смена"};
        QTest::newRow("conversations only")
            << 2 << QDateTime(day, QTime(10, 15)) << QDateTime(day, QTime(12, 30))
            << QStringList{"1002 - 2", "1003 - 3"};
        // The from-bound becomes 10:15:00 on 1 January 1970, the from-time rather than midnight.
        // Conversation 5, ending 10:14:59 that day, is therefore left out and 6, ending 10:15:00,
        // is listed.
        QTest::newRow("from 1969") << 0 << QDateTime(epochDay.addDays(-1), QTime(10, 15, 30))
                                   << QDateTime(epochDay, QTime(12, 0)) << QStringList{"1006 - 6"};
    }
    void filterBounds()
    {
        QFETCH(int, type);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, listed);
        RecordsDatabase &db = page->db;
        // A conversation with id n runs from "100n" to "n", so it is listed as "100n - n", e.g.
        // "1002 - 2".
        const auto conversation = [&db](quint64 id, const QDate &date, QTime start, QTime end) {
            return db.addConversation(id, secondsAt(date, start), secondsAt(date, end),
                                      QStringLiteral("100%1").arg(id), QString::number(id));
        };
        QVERIFY(conversation(1, day, QTime(10, 0), QTime(10, 14, 59)));
        QVERIFY(conversation(2, day, QTime(10, 0), QTime(10, 15)));
        QVERIFY(db.addConference(3, QStringLiteral("смена"), secondsAt(day, QTime(11, 0)),
                                 secondsAt(day, QTime(11, 10))));
        QVERIFY(conversation(3, day, QTime(12, 30, 59), QTime(12, 40)));
        QVERIFY(conversation(4, day, QTime(12, 31), QTime(12, 40)));
        QVERIFY(conversation(5, epochDay, QTime(10, 0), QTime(10, 14, 59)));
        QVERIFY(conversation(6, epochDay, QTime(10, 0), QTime(10, 15)));
        // The epoch-day records must fall after the epoch in the local time zone, or their seconds
        // would be negative.
        QVERIFY(secondsAt(epochDay, QTime(10, 0)) > 0);
        QVERIFY(page->open());

        QVERIFY(page->search(from, to, type));
        QCOMPARE(page->listed(), listed);
        // No message box was raised during the search.
        QVERIFY(page->boxes.isEmpty());
    }

    // "Очистить" puts the editors back to all records of today, now; it filters nothing.
    void clearFilter()
    {
        QVERIFY(page->open());
        auto *type = page->find<QComboBox>(QStringLiteral("recordTypeCombo"));
        const QList<QDateTimeEdit *> editors{page->find<QDateTimeEdit>(QStringLiteral("recordFromDate")),
                                             page->find<QDateTimeEdit>(QStringLiteral("recordToDate")),
                                             page->find<QDateTimeEdit>(QStringLiteral("recordFromTime")),
                                             page->find<QDateTimeEdit>(QStringLiteral("recordToTime"))};
        // Every control is moved away from its cleared value (index 2, 01:02 three days ago), so
        // each comparison below shows a real reset.
        type->setCurrentIndex(2);
        for (QDateTimeEdit *editor : editors)
            editor->setDateTime(QDateTime(day.addDays(-3), QTime(1, 2)));
        // Counts filter requests, to prove that clearing sends none.
        QSignalSpy filters(page->window, &MainWindow::ApplyRecordFilter);
        // The editor times are compared within a minute on either side of the press, since they
        // may be shown without seconds and the clock moves on.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
        page->press(QStringLiteral("recordClearButton"));
        const QDateTime after = QDateTime::currentDateTime().addSecs(60);
        QCOMPARE(type->currentIndex(), 0);
        QCOMPARE(editors[0]->date(), QDate::currentDate());
        QCOMPARE(editors[1]->date(), QDate::currentDate());
        for (QDateTimeEdit *editor : editors.mid(2)) {
            const QDateTime shown(QDate::currentDate(), editor->time());
            QVERIFY2(shown >= before && shown <= after, qPrintable(editor->time().toString()));
        }
        QCOMPARE(filters.size(), 0);
        // The page reports its filter state as "done" even though nothing was filtered.
        QCOMPARE(page->filtering(), QStringLiteral("done"));
    }

    // A conference record: its title (the primary conference under its display name), date and time
    // span, the recording's times at the ends of the slider, the position text and its members; a
    // conversation has no members and may last less than a second; a recording without a start
    // cannot be played.
    void panel()
    {
        // 10:00 on the test day; all three records below are offsets from it.
        const qint64 start = secondsAt(day, QTime(10, 0));
        // Conference 10 runs 10:00-10:10, with its recording from 10:00:05 to 10:10:05 and callers
        // 1001 and 1002.
        QVERIFY(page->db.addConference(
            10, QStringLiteral("0"), start, start + 600, true,
            cdr(start + 5, start + 605, QStringLiteral("/rec/0.wav"), {"1001", "1002"})));
        // Start and end are the same second, so this conversation lasts zero seconds.
        QVERIFY(page->db.addConversation(11, start + 1200, start + 1200, QStringLiteral("1001"),
                                         QStringLiteral("1002"), QStringLiteral("/rec/c.wav")));
        // Conference 12 runs 10:30-10:40; its recorder has a leave time of 10:40:00 but no join
        // time.
        QVERIFY(page->db.addConference(12, QStringLiteral("смена"), start + 1800, start + 2400, true,
                                       cdr(0, start + 2400, QStringLiteral("/rec/s.wav"), {"1003"})));
        QVERIFY(page->open());
        QVERIFY(page->search(QDateTime(day, QTime(9, 0)), QDateTime(day, QTime(11, 0))));
        // Conference 10, stored under the name "0", is listed as "Основная".
        QCOMPARE(page->listed(), (QStringList{"Основная", "1001 - 1002", "смена"}));

        QVERIFY(page->select(QStringLiteral("Основная")));
        QCOMPARE(page->label(QStringLiteral("recordTitleLabel")), QStringLiteral("Основная"));
        QCOMPARE(page->label(QStringLiteral("recordDateLabel")),
                 QLocale::system().toString(QDateTime(day, QTime(10, 0)), QStringLiteral("d MMMM yyyy")));
        QCOMPARE(page->label(QStringLiteral("recordTimeLabel")), QStringLiteral("10:00 - 10:10"));
        QCOMPARE(page->find(QStringLiteral("recordTimeLabel"))->size(),
                 page->find(QStringLiteral("recordTimeLabel"))->sizeHint());
        // The slider's ends show minute and second of the recording's join (10:00:05) and leave
        // (10:10:05).
        QCOMPARE(page->label(QStringLiteral("recordStartLabel")), QStringLiteral("00:05"));
        QCOMPARE(page->label(QStringLiteral("recordEndLabel")), QStringLiteral("10:05"));
        // The recording's start, then elapsed and total time; 605 - 5 gives the 10:00 total.
        QCOMPARE(page->label(QStringLiteral("positionLabel")),
                 QStringLiteral("05.03.2024 10:00:05 (0:00/10:00)"));
        QVERIFY(page->find(QStringLiteral("playButton"))->isEnabled());
        QVERIFY(!page->slider()->isEnabled());
        // Members arrive later, so the list is polled for up to 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(page->members(), (QStringList{"1001", "1002"}), 20000);

        // The position text follows the slider by whole seconds.
        auto *position = page->find<QLabel>(QStringLiteral("positionLabel"));
        // 500000 gives 300 s, half of the 600 s recording. 501000 gives 300.6 s, still whole
        // second 300, so the text is not rewritten. 501667 passes 301 s.
        page->slider()->setValue(500000);
        QCOMPARE(position->text(), QStringLiteral("05.03.2024 10:05:05 (5:00/10:00)"));
        // A marker that shows whether the next slider move rewrites the label.
        position->setText(QStringLiteral("unchanged"));
        page->slider()->setValue(501000);
        QCOMPARE(position->text(), QStringLiteral("unchanged"));
        page->slider()->setValue(501667);
        QCOMPARE(position->text(), QStringLiteral("05.03.2024 10:05:06 (5:01/10:00)"));

        QVERIFY(page->select(QStringLiteral("1001 - 1002")));
        QCOMPARE(page->label(QStringLiteral("recordTitleLabel")), QStringLiteral("1001 - 1002"));
        QCOMPARE(page->label(QStringLiteral("recordTimeLabel")), QStringLiteral("10:20 - 10:20"));
        // The zero-length conversation is shown with a total of 0:01.
        QCOMPARE(page->label(QStringLiteral("positionLabel")),
                 QStringLiteral("05.03.2024 10:20:00 (0:00/0:01)"));
        // Selecting another record puts the slider back at its start.
        QCOMPARE(page->slider()->value(), 0);
        QVERIFY(page->find(QStringLiteral("playButton"))->isEnabled());
        QCOMPARE(page->members(), QStringList());

        QVERIFY(page->select(QStringLiteral("смена")));
        QCOMPARE(page->label(QStringLiteral("recordStartLabel")), QStringLiteral("??:??"));
        QCOMPARE(page->label(QStringLiteral("recordEndLabel")), QStringLiteral("40:00"));
        QVERIFY(!page->find(QStringLiteral("playButton"))->isEnabled());
        QVERIFY(!page->slider()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(page->members(), QStringList{"1003"}, 20000);

        // Ctrl+click takes the selection away: the panel is emptied.
        auto *view = page->find<RecordListView>(QStringLiteral("recordView"));
        // Row 2 is "смена", the third listed record; Ctrl+click on the selected row deselects it.
        WindowFixture::clickRow(view, recordModel->index(2, 0), Qt::LeftButton, Qt::ControlModifier);
        QVERIFY(!view->selectionModel()->hasSelection());
        for (const char *name : {"recordTitleLabel", "recordDateLabel", "recordTimeLabel", "positionLabel"})
            QCOMPARE(page->label(QLatin1String(name)), QString());
        // The slider's end labels fall back to 00:00 rather than becoming empty like the others.
        QCOMPARE(page->label(QStringLiteral("recordStartLabel")), QStringLiteral("00:00"));
        QCOMPARE(page->label(QStringLiteral("recordEndLabel")), QStringLiteral("00:00"));
        QCOMPARE(page->members(), QStringList());
        QVERIFY(!page->find(QStringLiteral("playButton"))->isEnabled());
        QVERIFY(page->boxes.isEmpty());
    }

private:
    // Made anew in init and destroyed in cleanup, so no page outlives its test function.
    std::unique_ptr<RecordsPage> page;
};

QTEST_MAIN(tst_recordspage)
#include "tst_recordspage.moc"
