// SPDX-License-Identifier: GPL-3.0-or-later
// The record list's database connection against the real MariaDB server.
#include "RootDatabase.h"
#include "SQLConnection.h"
#include "TestEnv.h"

#include <QtTest>

namespace {
// The text that comes before the quoted query in the error messages these tests expect. The
// expected message is this prefix, the query, "\": " and then the reason from the server or the
// library.
const QString errorPrefix = QStringLiteral("Ошибка выполнения запроса SQL \"");
}

// Each test builds its own SQLConnection and records its signals through watch(). It then compares
// the record with the exact expected sequence, so an extra or missing signal fails the test just
// as a wrong value does.
class tst_sqlconnection : public QObject
{
    Q_OBJECT

    // Every signal of one connection, in emission order.
    QStringList events;
    // Kept apart from events, so a test can check that no sign-in happened while events stays
    // empty.
    int connectedCount = 0;

    // Clears both records first, so only signals emitted after this call are seen; call it before
    // connect() or exec(). The tests compare right after those calls without waiting, so they rely
    // on the signals arriving during the calls.
    void watch(SQLConnection &sql)
    {
        events.clear();
        connectedCount = 0;
        connect(&sql, &SQLConnection::connected, this, [this] { ++connectedCount; });
        connect(&sql, &SQLConnection::addLine, this, [this](const QStringList &row, int context) {
            // A row is recorded as "row <context>: " followed by its columns joined by '|'. For
            // example, columns {"1","NULL"} with context 7 become "row 7: 1|NULL".
            events << QStringLiteral("row %1: %2").arg(context).arg(row.join(QLatin1Char('|')));
        });
        connect(&sql, &SQLConnection::error, this,
                [this](const QString &text) { events << QStringLiteral("error: ") + text; });
        connect(&sql, &SQLConnection::endOfQuery, this,
                [this](int context) { events << QStringLiteral("end %1").arg(context); });
    }

    void connectAsDispatcher(SQLConnection &sql)
    {
        watch(sql);
        // This is SQLConnection's own connect(host, user, password), not QObject::connect; it uses
        // the dispatcher test account from the environment.
        sql.connect(TestEnv::value("TEST_DB_HOST"), TestEnv::value("TEST_SIP_USER"),
                    TestEnv::value("TEST_SIP_PASSWORD"));
        // Exactly one connected signal; a second would mean the connection signed in twice.
        QCOMPARE(connectedCount, 1);
    }

private slots:
    void initTestCase() { REQUIRE_TEST_SERVICE("TEST_DB_HOST"); }

    void rowsNullsAndEnd()
    {
        SQLConnection sql;
        connectAsDispatcher(sql);
        // The SQL NULL and the string 'NULL' come out as the same text, and '' comes out as an
        // empty field between two bars. The context 7 is carried on every row and on the end
        // signal.
        sql.exec(QStringLiteral("SELECT 1, NULL, 'NULL', '', 'Оперативная связь' UNION ALL "
                                "SELECT 2, 'x', NULL, 'y', 'z'"),
                 7);
        // endOfQuery comes once, after the last row, with the same context as the rows.
        QCOMPARE(events, QStringList({QStringLiteral("row 7: 1|NULL|NULL||Оперативная связь"),
                                      QStringLiteral("row 7: 2|x|NULL|y|z"), QStringLiteral("end 7")}));
    }

    void queriesWithoutRows_data()
    {
        // One query has a result set with no rows; the other (DO) has no result set at all. Both
        // must produce endOfQuery alone, with no row and no error.
        QTest::addColumn<QString>("query");
        QTest::newRow("empty result") << QStringLiteral("SELECT 1 FROM DUAL WHERE 1 = 0");
        QTest::newRow("no result set") << QStringLiteral("DO 1");
    }
    void queriesWithoutRows()
    {
        QFETCH(QString, query);
        SQLConnection sql;
        connectAsDispatcher(sql);
        sql.exec(query, 2);
        QCOMPARE(events, QStringList(QStringLiteral("end 2")));
    }

    void failedQueryReportsServerText()
    {
        SQLConnection sql;
        connectAsDispatcher(sql);
        const QString query = QStringLiteral("SELECT * FROM no_such_table");
        sql.exec(query, 0);
        // The server's reason names the table with the database the account works in, and an end
        // signal still follows the error.
        QCOMPARE(events,
                 QStringList({QStringLiteral("error: ") + errorPrefix + query +
                                  QStringLiteral("\": Table 'dispatcher.no_such_table' doesn't exist"),
                              QStringLiteral("end 0")}));
        // The connection stays usable.
        events.clear();
        // After a failed query, the same object runs the next query and returns its rows.
        sql.exec(QStringLiteral("SELECT 5"), 0);
        QCOMPARE(events, QStringList({QStringLiteral("row 0: 5"), QStringLiteral("end 0")}));
    }

    // A connection that cannot be opened is silent; every query then reports the library's own
    // reason (not "server has gone away") and ends.
    void failedConnection_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reason");
        // The reason is only the start of the library's message and is matched with startsWith, so
        // the rest of the text may vary.
        QTest::newRow("wrong password") << TestEnv::value("TEST_DB_HOST") << QStringLiteral("wrong")
                                        << QStringLiteral("Access denied for user");
        QTest::newRow("nobody listening")
            << QStringLiteral("127.0.0.2") << TestEnv::value("TEST_SIP_PASSWORD")
            << QStringLiteral("Can't connect to server on '127.0.0.2'");
    }
    void failedConnection()
    {
        QFETCH(QString, host);
        QFETCH(QString, password);
        QFETCH(QString, reason);
        SQLConnection sql;
        // Uses watch() alone, because connectAsDispatcher() would demand one connected signal.
        watch(sql);
        sql.connect(host, TestEnv::value("TEST_SIP_USER"), password);
        QCOMPARE(connectedCount, 0);
        // A failed sign-in emits nothing, not even an error.
        QVERIFY(events.isEmpty());
        const QString query = QStringLiteral("SELECT 1");
        // Two contexts check that every query reports the failure with its own context, not only
        // the first one after connect().
        for (int context : {0, 1}) {
            events.clear();
            sql.exec(query, context);
            // An error and an end only, with no row in between.
            QCOMPARE(events.size(), 2);
            QVERIFY2(events.at(0).startsWith(QStringLiteral("error: ") + errorPrefix + query +
                                             QStringLiteral("\": ") + reason),
                     qPrintable(events.at(0)));
            QCOMPARE(events.at(1), QStringLiteral("end %1").arg(context));
        }
        // The attempts made during the queries fail too, so connected is never emitted.
        QCOMPARE(connectedCount, 0);
    }

    // The first attempt fails because the account does not exist yet; once it does, the next query
    // connects and succeeds.
    void queryConnectsAgainAfterFailedConnection()
    {
        RootDatabase root;
        QVERIFY2(root.isOpen(), qPrintable(root.lastError()));
        // Makes sure the account is absent at first, even if an earlier run left it behind.
        root.exec({QStringLiteral("DROP USER IF EXISTS 'late'@'%'")});
        SQLConnection sql;
        watch(sql);
        sql.connect(TestEnv::value("TEST_DB_HOST"), QStringLiteral("late"), QStringLiteral("late-pw"));
        QCOMPARE(connectedCount, 0);
        sql.exec(QStringLiteral("SELECT 1"), 0);
        // value(0) gives an empty string when no signal came, so the check fails with a message
        // instead of going out of range.
        QVERIFY2(events.value(0).contains(QStringLiteral("Access denied for user 'late'")),
                 qPrintable(events.value(0)));

        // && stops at the first failure, so the grant runs only once the user exists.
        QVERIFY2(root.exec({QStringLiteral("CREATE USER 'late'@'%' IDENTIFIED BY 'late-pw'")}) &&
                     root.exec({QStringLiteral("GRANT SELECT ON dispatcher.* TO 'late'@'%'")}),
                 qPrintable(root.lastError()));
        events.clear();
        // The same SQLConnection tries to sign in again during this exec, which is where the
        // single connected signal comes from.
        sql.exec(QStringLiteral("SELECT 'ок'"), 0);
        // The user is dropped before the comparisons, because a failing QCOMPARE returns from the
        // test and would leave the account behind.
        root.exec({QStringLiteral("DROP USER 'late'@'%'")});
        QCOMPARE(events, QStringList({QStringLiteral("row 0: ок"), QStringLiteral("end 0")}));
        QCOMPARE(connectedCount, 1);
    }

    void reconnectsAfterServerDroppedConnection()
    {
        SQLConnection sql;
        connectAsDispatcher(sql);
        sql.exec(QStringLiteral("SELECT CONNECTION_ID()"), 0);
        QCOMPARE(events.size(), 2);
        // The row reads "row 0: <id>", so cutting off the prefix's length leaves just the number.
        const qulonglong id = events.at(0).mid(QStringLiteral("row 0: ").size()).toULongLong();
        QVERIFY(id > 0);

        RootDatabase root;
        QVERIFY2(root.isOpen(), qPrintable(root.lastError()));
        // The administrative connection ends the dispatcher's session on the server side.
        QVERIFY2(root.exec({QStringLiteral("KILL %1").arg(id)}), qPrintable(root.lastError()));

        events.clear();
        // A result of 1 means the query ran on a new server session, and the expected list has no
        // error, so the reconnection happens without a signal.
        sql.exec(QStringLiteral("SELECT CONNECTION_ID() <> %1").arg(id), 3);
        QCOMPARE(events, QStringList({QStringLiteral("row 3: 1"), QStringLiteral("end 3")}));
    }
};

QTEST_GUILESS_MAIN(tst_sqlconnection)
#include "tst_sqlconnection.moc"
