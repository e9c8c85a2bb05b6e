// SPDX-License-Identifier: GPL-3.0-or-later
// Details of a selected record: the call-detail record of a conference and the recording row of a
// conversation, read from the real MariaDB server.
#include "MessageBoxes.h"
#include "RecordListModel.h"
#include "RecordsDatabase.h"
#include "TestEnv.h"

#include <QAbstractItemModelTester>
#include <QtTest>

namespace {

// Builds an element such as <join_time type="UNIX-epoch">1700000010</join_time>; the type can be
// changed so a row can try other spellings.
QString epoch(const char *name, const QString &seconds, const QString &type = QStringLiteral("UNIX-epoch"))
{
    return QStringLiteral("<%1 type=\"%2\">%3</%1>").arg(QLatin1String(name), type, seconds);
}

// Members as the conference module writes them (newest first), inside a complete record.
QString caller(const QString &number, const QString &join, const QString &leave)
{
    // The arguments fill %1 with join, %2 with leave and %3 with the number, which goes into
    // username, caller_id_name, caller_id_number and ani; an empty join or leave leaves that
    // element out.
    return QStringLiteral(
               "<member type=\"caller\">%1%2<flags><is_moderator>false</is_moderator>"
               "<end_conference>false</end_conference><was_kicked>false</was_kicked>"
               "<is_ghost>false</is_ghost></flags><caller_profile><username>%3</username>"
               "<dialplan>XML</dialplan><caller_id_name>%3</caller_id_name>"
               "<caller_id_number>%3</caller_id_number><callee_id_name></callee_id_name>"
               "<callee_id_number></callee_id_number><ani>%3</ani><network_addr>127.0.0.1</network_addr>"
               "<uuid>8c3e34ab-bacd-44ff-9f8d-b8f37aa0bdf6</uuid><context>default</context>"
               "</caller_profile></member>")
        .arg(join, leave, number);
}
// Join, leave and path are placed in that order, and any of them may be empty to drop that
// element.
QString recorder(const QString &join, const QString &leave, const QString &path)
{
    return QStringLiteral("<member type=\"recording_node\">%1%2%3</member>").arg(join, leave, path);
}
QString recordPath(const QString &path)
{
    return QStringLiteral("<record_path>%1</record_path>").arg(path);
}
// Start and end times inside the record are fixed here, whatever the database row says.
QString cdr(const QString &members)
{
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\n<cdr><conference><name>dispatch</name><hostname>fs1</hostname>"
               "<rate>8000</rate><interval>20</interval>"
               "<start_time type=\"UNIX-epoch\">1700000000</start_time>"
               "<end_time endconference_forced=\"false\" type=\"UNIX-epoch\">1700000600</end_time>"
               "<members>%1</members><rejected></rejected></conference></cdr>")
        .arg(members);
}

// A valid date becomes its Unix seconds and anything else becomes "-", so expected strings mark
// missing times with "-".
QString time(const QVariant &value)
{
    const QDateTime t = value.toDateTime();
    return t.isValid() ? QString::number(t.toSecsSinceEpoch()) : QStringLiteral("-");
}

} // namespace

class tst_cdrreading : public QObject
{
    Q_OBJECT

    RecordsDatabase db;
    // Texts of every message box, gathered by the handler set in initTestCase and cleared before
    // each test.
    QStringList boxes;

    // Built anew in each test, so no selection or late answer carries over from a previous one.
    struct Fixture
    {
        RecordListModel model;
        // Checks the participants model for consistency through every change and reports failures
        // as QtTest failures.
        QAbstractItemModelTester tester{model.participantsModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest};
        QStringList sources; // "start end file" of every recordingTime
        QSignalSpy done{&model, &RecordListModel::recordFilterDone};

        Fixture()
        {
            // The lambda is connected with the model as its context, so it is disconnected when
            // the fixture is destroyed; each recordingTime adds one "start end file" line.
            QObject::connect(&model, &RecordListModel::recordingTime, &model,
                             [this](const QDateTime &start, const QDateTime &end, const QString &file) {
                                 sources << QStringLiteral("%1 %2 %3").arg(time(start), time(end), file);
                             });
        }
        // Queries run in order: once a later page query has ended, the details have arrived.
        bool settle()
        {
            // The count before the query is taken so that only the done signal of this new query
            // ends the wait, up to 10 s.
            const int before = done.count();
            model.ApplyRecordFilter(2, QDateTime::fromSecsSinceEpoch(0), QDateTime::fromSecsSinceEpoch(0));
            return QTest::qWaitFor([&] { return done.count() > before; }, 10000);
        }
        QStringList members()
        {
            QStringList out;
            // Each participant row becomes "number join leave", with unset times shown as "-"
            // through time().
            RecordParticipantListModel *p = model.participantsModel();
            for (int r = 0; r < p->rowCount(); ++r) {
                const QModelIndex i = p->index(r, 0);
                out << QStringLiteral("%1 %2 %3")
                           .arg(i.data().toString(), time(i.data(RecordParticipantListModel::JoinTimeRole)),
                                time(i.data(RecordParticipantListModel::LeaveTimeRole)));
            }
            return out;
        }
    };

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        QVERIFY2(db.open(), qPrintable(db.lastError()));
        QVERIFY2(db.createTables(), qPrintable(db.lastError()));
        RecordsDatabase::useDispatcherAccount();
        // Every box is answered Ok at once, so none blocks the test and each one is recorded.
        MessageBoxes::setTestHandler([this](const MessageBoxes::Box &box) {
            boxes << box.text;
            return QMessageBox::Ok;
        });
    }
    // Clears the handler so boxes shown after the tests are no longer sent to this object.
    void cleanupTestCase() { MessageBoxes::setTestHandler({}); }
    void init()
    {
        // Each test starts with empty tables and no recorded boxes.
        QVERIFY2(db.clear(), qPrintable(db.lastError()));
        boxes.clear();
    }

    void conferenceRecord_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("members");
        // Columns: the cdr xml stored in the row, the expected recordingTime lines in order, the
        // expected members, and the box pattern.
        QTest::addColumn<QString>("box"); // a pattern for the whole text; empty: no box

        const QString j = QStringLiteral("1700000010"), l = QStringLiteral("1700000500");
        // Recorders and callers are listed in the order they appear in the xml; the moderator
        // member and the member with no type produce neither a source nor a member, and 1002 has
        // no leave time, so it shows "-".
        QTest::newRow("two recorders and callers")
            << cdr(caller(QStringLiteral("1002"), epoch("join_time", QStringLiteral("1700000100")),
                          QString()) +
                   recorder(epoch("join_time", QStringLiteral("1700000200")), epoch("leave_time", l),
                            recordPath(QStringLiteral("/rec/b.wav"))) +
                   QStringLiteral(
                       "<member type=\"moderator\"><record_path>/x</record_path></member>"
                       "<member><caller_profile><caller_id_number>9</caller_id_number></caller_profile>"
                       "</member>") +
                   caller(QStringLiteral("pstn:5550001"), epoch("join_time", j), epoch("leave_time", l)) +
                   recorder(epoch("join_time", j), epoch("leave_time", l),
                            recordPath(QStringLiteral("/rec/a.wav"))))
            << QStringList({QStringLiteral("1700000200 1700000500 /rec/b.wav"),
                            QStringLiteral("1700000010 1700000500 /rec/a.wav")})
            << QStringList({QStringLiteral("1002 1700000100 -"),
                            QStringLiteral("pstn:5550001 1700000010 1700000500")})
            << QString();
        // With a caller and no recorder, one member appears but no recordingTime is sent.
        QTest::newRow("no recorder") << cdr(caller(QStringLiteral("1001"), epoch("join_time", j),
                                                   epoch("leave_time", l)))
                                     << QStringList()
                                     << QStringList(QStringLiteral("1001 1700000010 1700000500"))
                                     << QString();
        // Expected "- 0 ": the recorder's start with the lower-case type shows as "-", its leave
        // "abc" shows as 0, and without record_path the file is empty; the caller's untyped
        // join_time also shows as "-".
        QTest::newRow("times not of type UNIX-epoch, no path")
            << cdr(recorder(epoch("join_time", j, QStringLiteral("unix-epoch")),
                            epoch("leave_time", QStringLiteral("abc")), QString()) +
                   caller(QStringLiteral("1001"), QStringLiteral("<join_time>1700000010</join_time>"),
                          epoch("leave_time", l)))
            << QStringList(QStringLiteral("- 0 ")) << QStringList(QStringLiteral("1001 - 1700000500"))
            << QString();
        // A caller with no caller_profile and one whose profile has no caller_id_number give no
        // rows, so only 1003 remains.
        QTest::newRow("callers without profile or number are skipped")
            << cdr(QStringLiteral(
                       "<member type=\"caller\"><join_time type=\"UNIX-epoch\">1</join_time></member>"
                       "<member type=\"caller\"><caller_profile><username>7</username></caller_profile>"
                       "</member>") +
                   caller(QStringLiteral("1003"), epoch("join_time", j), epoch("leave_time", l)))
            << QStringList() << QStringList(QStringLiteral("1003 1700000010 1700000500")) << QString();
        // Text that is not XML gives one box naming record 7; the pattern leaves the parser's
        // message and column open.
        QTest::newRow("not XML")
            << QStringLiteral("conference ended") << QStringList() << QStringList()
            << QStringLiteral("Ошибка парсинга CDR для записи 7: XML error '.+' at line 1 column \\d+");
        // Each structural failure names the missing element and the element it was expected in,
        // with no sources and no members.
        QTest::newRow("no cdr") << QStringLiteral("<record><conference/></record>") << QStringList()
                                << QStringList()
                                << QStringLiteral(
                                       "Ошибка парсинга CDR для записи 7: отсутствует элемент 'cdr'");
        QTest::newRow("no conference")
            << QStringLiteral("<cdr><members/></cdr>") << QStringList() << QStringList()
            << QStringLiteral(
                   "Ошибка парсинга CDR для записи 7: отсутствует элемент 'conference' в элементе 'cdr'");
        // Here a member sits directly in conference, so the missing members element is what the
        // box reports.
        QTest::newRow("no members")
            << QStringLiteral("<cdr><conference><name>x</name><member type=\"caller\"/></conference></cdr>")
            << QStringList() << QStringList()
            << QStringLiteral(
                   "Ошибка парсинга CDR для записи 7: отсутствует элемент 'members' в элементе 'conference'");
    }
    void conferenceRecord()
    {
        QFETCH(QString, xml);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, members);
        QFETCH(QString, box);
        // The id 7 stored here is the record number that the box patterns name.
        QVERIFY(db.addConference(7, QStringLiteral("dispatch"), 1700000000, 1700000600, true, xml));
        Fixture f;
        f.model.selectRecord(true, 7);
        QVERIFY(f.settle());
        QCOMPARE(f.sources, sources);
        QCOMPARE(f.members(), members);
        // An empty pattern means no box at all; otherwise exactly one box must match the whole
        // pattern, anchored at both ends.
        if (box.isEmpty()) {
            QCOMPARE(boxes, QStringList());
        } else {
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(
                QRegularExpression(QRegularExpression::anchoredPattern(box)).match(boxes.first()).hasMatch(),
                qPrintable(boxes.first()));
        }
    }

    void conversationRecord_data()
    {
        // End and file are QVariants so a row can store SQL NULL in either column.
        QTest::addColumn<QVariant>("end");
        QTest::addColumn<QVariant>("file");
        QTest::addColumn<QString>("source");
        QTest::newRow("file") << QVariant(qint64(1700000090)) << QVariant(QStringLiteral("/rec/Иванов.wav"))
                              << QStringLiteral("1700000000 1700000090 /rec/Иванов.wav");
        // A NULL file name arrives as the text "NULL".
        QTest::newRow("NULL file name")
            << QVariant(qint64(1700000090)) << QVariant() << QStringLiteral("1700000000 1700000090 NULL");
        // A NULL end arrives as time 0, so it shows "0" rather than "-".
        QTest::newRow("NULL end") << QVariant() << QVariant(QStringLiteral("/rec/x.wav"))
                                  << QStringLiteral("1700000000 0 /rec/x.wav");
    }
    void conversationRecord()
    {
        QFETCH(QVariant, end);
        QFETCH(QVariant, file);
        QFETCH(QString, source);
        QVERIFY(db.addConversation(9, 1700000000, end, QStringLiteral("1001"), QStringLiteral("1002"), file));
        Fixture f;
        f.model.selectRecord(false, 9);
        QVERIFY(f.settle());
        QCOMPARE(f.sources, QStringList(source));
        // A conversation gives one recordingTime and never any members.
        QCOMPARE(f.members(), QStringList());
    }

    // Only the answer for the record and kind selected last counts; a stale one is dropped silently,
    // even when it could not be read.
    void staleSelection_data()
    {
        QTest::addColumn<bool>("firstConference");
        QTest::addColumn<quint64>("firstId");
        QTest::addColumn<bool>("secondConference");
        QTest::addColumn<quint64>("secondId");
        // Record 6 holds unreadable xml, so using its answer would show a box; the empty box list
        // shows it was dropped.
        QTest::newRow("another conference") << true << quint64(6) << true << quint64(5);
        // The same id is selected as both kinds, so answers must be matched by kind as well as id.
        QTest::newRow("conference, then the conversation of the same id")
            << true << quint64(5) << false << quint64(5);
        QTest::newRow("conversation, then the conference of the same id")
            << false << quint64(5) << true << quint64(5);
        // Selecting the same conference twice still yields one source and one member, not two of
        // each.
        QTest::newRow("the same conference twice") << true << quint64(5) << true << quint64(5);
    }
    void staleSelection()
    {
        QFETCH(bool, firstConference);
        QFETCH(quint64, firstId);
        QFETCH(bool, secondConference);
        QFETCH(quint64, secondId);
        const QString j = QStringLiteral("1700000010"), l = QStringLiteral("1700000500");
        // Id 5 exists both as a conference and as a conversation, and id 6 as a conference whose
        // xml cannot be read.
        QVERIFY(db.addConference(
            5, QStringLiteral("a"), 1700000000, 1700000600, true,
            cdr(caller(QStringLiteral("1001"), epoch("join_time", j), epoch("leave_time", l)) +
                recorder(epoch("join_time", j), epoch("leave_time", l),
                         recordPath(QStringLiteral("/rec/conf.wav"))))));
        QVERIFY(
            db.addConference(6, QStringLiteral("b"), 1700000000, 1700000600, true, QStringLiteral("broken")));
        QVERIFY(db.addConversation(5, 1700000000, qint64(1700000090), QStringLiteral("1001"),
                                   QStringLiteral("1002"), QStringLiteral("/rec/call.wav")));
        Fixture f;
        f.model.selectRecord(firstConference, firstId);
        f.model.selectRecord(secondConference, secondId);
        QVERIFY(f.settle());
        QCOMPARE(boxes, QStringList());
        // The expected sources and members depend only on the second selection.
        if (secondConference) {
            QCOMPARE(f.sources, QStringList(QStringLiteral("1700000010 1700000500 /rec/conf.wav")));
            QCOMPARE(f.members(), QStringList(QStringLiteral("1001 1700000010 1700000500")));
        } else {
            QCOMPARE(f.sources, QStringList(QStringLiteral("1700000000 1700000090 /rec/call.wav")));
            QCOMPARE(f.members(), QStringList());
        }
    }

    void answerAfterDeselectionIgnored()
    {
        QVERIFY(db.addConference(5, QStringLiteral("a"), 1700000000, 1700000600, true,
                                 cdr(caller(QStringLiteral("1001"), QString(), QString()))));
        Fixture f;
        f.model.selectRecord(true, 5);
        // Deselecting before the answer arrives means the answer that comes later adds neither
        // members nor sources.
        f.model.deselectRecord();
        QVERIFY(f.settle());
        QCOMPARE(f.members(), QStringList());
        QCOMPARE(f.sources, QStringList());
    }

    // Selecting a record empties the member list of the one before.
    void selectingEmptiesMembers()
    {
        QVERIFY(db.addConference(5, QStringLiteral("a"), 1700000000, 1700000600, true,
                                 cdr(caller(QStringLiteral("1001"), QString(), QString()))));
        Fixture f;
        f.model.selectRecord(true, 5);
        QVERIFY(f.settle());
        // The caller has no join or leave time, so both show as "-".
        QCOMPARE(f.members(), QStringList(QStringLiteral("1001 - -")));
        // The spy is created after the first load, so it counts only the removals caused by the
        // next selections.
        QSignalSpy removed(f.model.participantsModel(), &QAbstractItemModel::rowsRemoved);
        f.model.selectRecord(false, 77); // no such row: nothing arrives
        // The old members are gone at once, in a single rowsRemoved, before any answer for the new
        // selection.
        QCOMPARE(f.members(), QStringList());
        QCOMPARE(removed.count(), 1);
        // Row 77 does not exist, so after settling there is still no recordingTime.
        QVERIFY(f.settle());
        QCOMPARE(f.sources, QStringList());
        f.model.selectRecord(false, 78); // an empty list stays silent
        QCOMPARE(removed.count(), 1);
    }
};

// QTEST_GUILESS_MAIN makes a QCoreApplication, so the models and queries run without widgets.
QTEST_GUILESS_MAIN(tst_cdrreading)
#include "tst_cdrreading.moc"
