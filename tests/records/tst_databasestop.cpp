// SPDX-License-Identifier: GPL-3.0-or-later
// The record list while the test MariaDB server stops (shut down or killed) and starts again on its
// data: the dispatcher gets one box that says the connection was lost, the list shows nothing that
// did not arrive whole, and the next search works once the server is back. The program stops the
// environment's server: it holds the test database's locks, so no other program runs beside it.
#include "DatabaseLock.h"
#include "MessageBoxes.h"
#include "RecordListModel.h"
#include "RecordsDatabase.h"
#include "TestEnv.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

constexpr qint64 base = 1700000000;
constexpr int conversations = 45;

// A conversation's row as the list shows it, "id title", the more-row marked with a trailing "+".
QString expectedRow(int n)
{
    return QStringLiteral("%1 Диспетчер %2 - Пост охраны %2").arg(100 + n).arg(n);
}

QStringList rows(const RecordListModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r, 0);
        out << QStringLiteral("%1 %2%3")
                   .arg(i.data(RecordListModel::RecordIdRole).toULongLong())
                   .arg(i.data(Qt::DisplayRole).toString())
                   .arg(i.data(RecordListModel::MoreRole).toBool() ? QStringLiteral(" +") : QString());
    }
    return out;
}

// The rows of the first `pages` pages, with the more-row after each full page.
QStringList expectedPages(int pages)
{
    QStringList out;
    for (int n = 0; n < qMin(conversations, 20 * pages); ++n)
        out << expectedRow(n);
    if (20 * pages < conversations)
        out << expectedRow(20 * pages) + QStringLiteral(" +");
    return out;
}

QString runDir()
{
    return TestEnv::value("TEST_RUN_DIR");
}

// One value that root reads from the server, empty when it cannot.
QString rootValue(const QString &sql)
{
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"),
                  QStringLiteral("--socket=") + TestEnv::value("TEST_DB_SOCKET"), QStringLiteral("-uroot"),
                  QStringLiteral("-N"), QStringLiteral("-e"), sql});
    if (!client.waitForFinished(30000) || client.exitCode() != 0)
        return QString();
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
}

bool serverEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

enum class Stop
{
    ShutDown, // as the service manager stops it
    Killed    // the machine's memory ran out, or the server crashed
};

bool stopServer(Stop how)
{
    QFile pidFile(runDir() + QStringLiteral("/mysqld.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
    if (pid <= 0 || ::kill(pid, how == Stop::ShutDown ? SIGTERM : SIGKILL) != 0)
        return false;
    return QTest::qWaitFor([pid] { return serverEnded(pid); }, 60000);
}

// The server of the test environment again, on its data (scripts/servers.sh).
bool startServer()
{
    const QString servers = TestEnv::value("TESTS_SOURCE_DIR") + QStringLiteral("/../scripts/servers.sh");
    return QProcess::execute(QStringLiteral("bash"),
                             {QStringLiteral("-c"), QStringLiteral("source \"$0\" && run_mariadb \"$1\""),
                              servers, runDir()}) == 0;
}

} // namespace

class tst_databasestop : public QObject
{
    Q_OBJECT

    std::unique_ptr<DatabaseLock> lock;
    std::unique_ptr<RecordsDatabase> db;
    QStringList boxes;

    bool openTables()
    {
        db.reset(new RecordsDatabase);
        return db->open();
    }

    // The conversations come from a view over their table; a slow one takes a moment per row.
    bool setSlow(bool slow)
    {
        return db->exec({QStringLiteral("CREATE OR REPLACE VIEW recordings AS SELECT * FROM recording_rows") +
                         (slow ? QStringLiteral(" WHERE SLEEP(0.2) = 0") : QString())});
    }

    // Whether the dispatcher's query for conversations runs on the server.
    static bool queryRuns()
    {
        return rootValue(
                   QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '%1' "
                                  "AND INFO LIKE '%FROM recordings%'")
                       .arg(TestEnv::value("TEST_SIP_USER"))) == QLatin1String("1");
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        REQUIRE_TEST_SERVICE("TEST_DB_SOCKET");
        REQUIRE_TEST_SERVICE("TEST_RUN_DIR");
        lock.reset(new DatabaseLock);
        QVERIFY(lock->isLocked());
        QVERIFY(openTables());
        QVERIFY2(db->exec({QStringLiteral("DROP VIEW IF EXISTS recordings"),
                           QStringLiteral("DROP TABLE IF EXISTS recording_rows")}),
                 qPrintable(db->lastError()));
        QVERIFY2(db->createTables(), qPrintable(db->lastError()));
        QVERIFY2(db->exec({QStringLiteral("RENAME TABLE recordings TO recording_rows")}),
                 qPrintable(db->lastError()));
        QVERIFY(setSlow(false));
        for (int n = 0; n < conversations; ++n)
            QVERIFY2(
                db->exec("INSERT INTO recording_rows (id, starttime, endtime, caller, callee, filename) "
                         "VALUES (?, FROM_UNIXTIME(?), FROM_UNIXTIME(?), ?, ?, ?)",
                         {100 + n, base + 60 * n, base + 60 * n + 30, QStringLiteral("Диспетчер %1").arg(n),
                          QStringLiteral("Пост охраны %1").arg(n), QStringLiteral("/rec/%1.wav").arg(n)}),
                qPrintable(db->lastError()));
        MessageBoxes::setTestHandler([this](const MessageBoxes::Box &box) {
            boxes << box.text;
            return QMessageBox::Ok;
        });
        RecordsDatabase::useDispatcherAccount();
    }

    void cleanupTestCase()
    {
        MessageBoxes::setTestHandler({});
        if (db && db->isOpen())
            QVERIFY(db->exec({QStringLiteral("DROP VIEW IF EXISTS recordings"),
                              QStringLiteral("RENAME TABLE recording_rows TO recordings")}));
    }

    void init()
    {
        boxes.clear();
        QVERIFY(setSlow(false));
    }

    // The server stops while a page is read, or between two pages; the next search (or page) after
    // its return works at once.
    void serverStops_data()
    {
        QTest::addColumn<int>("page");  // of the query that runs when the server stops; 0: none runs
        QTest::addColumn<int>("stop");  // Stop
        QTest::addColumn<bool>("back"); // the server is back before the dispatcher asks again
        QTest::newRow("shut down while the first page is read") << 1 << int(Stop::ShutDown) << true;
        QTest::newRow("killed while the next page is read") << 2 << int(Stop::Killed) << true;
        QTest::newRow("shut down between pages, next page asked before it is back")
            << 0 << int(Stop::ShutDown) << false;
        QTest::newRow("killed and back between pages") << 0 << int(Stop::Killed) << true;
    }
    void serverStops()
    {
        QFETCH(int, page);
        QFETCH(int, stop);
        QFETCH(bool, back);
        RecordListModel model;
        QSignalSpy done(&model, &RecordListModel::recordFilterDone);
        int asked = 0;
        const auto ask = [&](bool search) {
            if (search)
                model.ApplyRecordFilter(2, QDateTime::fromSecsSinceEpoch(base - 60),
                                        QDateTime::fromSecsSinceEpoch(base + 60 * conversations));
            else
                model.loadNextPage();
            ++asked;
        };
        const auto answered = [&] { return QTest::qWaitFor([&] { return done.count() >= asked; }, 60000); };

        if (page != 1) {
            ask(true);
            QVERIFY(answered());
            QCOMPARE(rows(model), expectedPages(1));
        }
        // What the list holds while the server is away: what had arrived whole.
        const QStringList before = rows(model);
        if (page != 0) {
            QVERIFY(setSlow(true));
            ask(page == 1);
            QVERIFY(QTest::qWaitFor(queryRuns, 30000));
        }

        QVERIFY(stopServer(Stop(stop)));
        bool down = true;
        // The environment's server runs again whatever happens here.
        const auto restart = qScopeGuard([&] {
            if (down && startServer())
                openTables();
        });
        const auto startAgain = [&] {
            down = !startServer();
            return !down && openTables() && setSlow(false);
        };
        if (back)
            QVERIFY(startAgain());
        if (page == 0)
            ask(false);

        if (page != 0 || !back) {
            // The query that lost its server ends with a box that says so, and the list as it was.
            QVERIFY(answered());
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes.first().contains(QRegularExpression(QStringLiteral(
                         "^Ошибка выполнения запроса SQL \".*\": (Lost connection|Server shutdown|"
                         "Can't connect|.*server has gone away)"))),
                     qPrintable(boxes.first()));
            QCOMPARE(rows(model), before);
            if (!back)
                QVERIFY(startAgain());
            boxes.clear();
            ask(page == 1);
        }

        // Once the server is back, the page asked for comes whole at the first request, and a new
        // search works as well.
        QVERIFY(answered());
        QCOMPARE(boxes, QStringList());
        QCOMPARE(rows(model), expectedPages(page == 1 ? 1 : 2));
        ask(true);
        QVERIFY(answered());
        QCOMPARE(rows(model), expectedPages(1));
        QCOMPARE(boxes, QStringList());
    }
};

QTEST_MAIN(tst_databasestop)
#include "tst_databasestop.moc"
