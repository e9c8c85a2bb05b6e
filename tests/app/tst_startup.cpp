// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up thread against the test MariaDB: progress, errors, connection data and the SIP step.
#include "DatabaseChange.h"
#include "DatabaseLock.h"
#include "DispatcherDatabase.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "InitializationThread.h"
#include "RootDatabase.h"
#include "SipAgentDouble.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTcpServer>
#include <QtTest>

#include <mysql.h>

namespace {

// The five progress texts a successful attempt emits, in this order. Failing SIP rows expect only
// the first four, so the last one marks a finished SIP step.
const QString Progress1 = QStringLiteral("Подключение к базе данных прошло успешно");
const QString Progress2 = QStringLiteral("Выполняется подключение к FreeSwitch серверу через ESL");
const QString Progress3 = QStringLiteral("Загружается конфигурация");
const QString Progress4 = QStringLiteral("Выполняется инициализация подсистемы SIP");
const QString SipReady = QStringLiteral("Подсистема SIP успешно инициализированна");

// Everything one attempt reported, in emission order (recorded in the thread as it emits).
struct Attempt
{
    // Progress texts in arrival order. lastProgressAt keeps the time of the newest one.
    QStringList progress;
    QStringList errors; // "<signal>: <text>"
    // Number of Done emissions. Success expects exactly 1 and failure 0, so a duplicate Done fails
    // the test too.
    int done = 0;
    QList<QVariantList> connects; // host, port, password
    // Milliseconds on the attempt's clock. The value -1 means the signal never came, so a missing
    // Done cannot pass the 500 ms gap check.
    qint64 lastProgressAt = -1;
    qint64 doneAt = -1;
    // Wall time from just before the thread started until wait returned. Only the time-out tests
    // check it.
    qint64 elapsed = 0;
};

// Puts a non-empty marker into every connection field before each test. connectionDataEmpty can
// then pass only if the attempt itself cleared them.
void fillConnectionData()
{
    config.LoginUri = config.LoginUser = config.LoginHost = QStringLiteral("stale");
    config.LoginPassword = config.EslPassword = QStringLiteral("stale");
}

// True only when all five fields are empty. This is the state every failed attempt is expected to
// leave behind.
bool connectionDataEmpty()
{
    return config.LoginUri.isEmpty() && config.LoginUser.isEmpty() && config.LoginHost.isEmpty() &&
           config.LoginPassword.isEmpty() && config.EslPassword.isEmpty();
}

} // namespace

class tst_startup : public QObject
{
    Q_OBJECT

    SipAgentDouble agent;
    // Created in initTestCase and held until the test object is destroyed. The test case requires
    // it to report locked before any test touches the shared database.
    QScopedPointer<DatabaseLock> databaseLock;
    QString sipUser, sipPassword, eslPassword;

    // Runs one start-up attempt synchronously. It routes every thread signal, plus the event
    // socket's connect request, into an Attempt, starts the thread, blocks for up to 60 s and
    // returns what was recorded. A thread still running after that aborts the whole run through
    // qFatal, because the handlers hold references to locals of this method.
    Attempt runAttempt(const QString &user, const QString &host, const QString &password)
    {
        Attempt a;
        // The handlers run on the start-up thread, through direct connections, while this thread
        // waits. Every write to a therefore goes through this mutex.
        QMutex lock;
        QElapsedTimer clock;
        InitializationThread thread;
        thread.setConnectionData(user, host, password, user + QLatin1Char('@') + host);
        // Direct connections run each handler at emission time in the emitting thread. Queued ones
        // would need an event loop here, and this thread only sits in wait.
        const auto direct = Qt::DirectConnection;
        connect(
            &thread, &InitializationThread::ProgressReport, this,
            [&](const QString &text) {
                QMutexLocker l(&lock);
                a.progress << text;
                a.lastProgressAt = clock.elapsed();
            },
            direct);
        // Makes one handler per error signal and tags its text with the given name. For example,
        // ErrorReportForPassword with text "X" is stored as "password: X", the format of the data
        // rows' expected column.
        auto error = [&](const char *name) {
            // The name is captured by value because the outer lambda's parameter is gone once it
            // returns.
            return [&, name](const QString &text) {
                QMutexLocker l(&lock);
                a.errors << QString::fromLatin1(name) + QStringLiteral(": ") + text;
            };
        };
        connect(&thread, &InitializationThread::ErrorReportForUser, this, error("user"), direct);
        connect(&thread, &InitializationThread::ErrorReportForPassword, this, error("password"), direct);
        connect(&thread, &InitializationThread::ErrorReport, this, error("error"), direct);
        connect(&thread, &InitializationThread::WarningReport, this, error("warning"), direct);
        connect(
            &thread, &InitializationThread::Done, this,
            [&] {
                QMutexLocker l(&lock);
                ++a.done;
                a.doneAt = clock.elapsed();
            },
            direct);
        // esl outlives this attempt and is shared by every test. The connection is therefore kept
        // and removed after the wait, so later attempts cannot write into this finished Attempt.
        QMetaObject::Connection onConnect = connect(
            esl, &EventSocketClient::sigConnect, this,
            [&](const QString &h, int port, const QString &pw) {
                QMutexLocker l(&lock);
                a.connects << QVariantList{h, port, pw};
            },
            direct);

        clock.start();
        thread.start();
        // Returns false if the thread is still running after 60 s.
        const bool ended = thread.wait(60000);
        a.elapsed = clock.elapsed();
        disconnect(onConnect);
        if (!ended)
            qFatal("the start-up thread did not end");
        return a;
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        databaseLock.reset(new DatabaseLock);
        QVERIFY(databaseLock->isLocked());
        sipUser = TestEnv::value("TEST_SIP_USER");
        sipPassword = TestEnv::value("TEST_SIP_PASSWORD");
        eslPassword = TestEnv::value("TEST_ESL_PASSWORD");
        // Initialises the MySQL client library once, before any attempt's thread opens a
        // connection.
        mysql_library_init(0, nullptr, nullptr);
        esl = new EventSocketClient;
        // Every attempt in the test case uses the double as its SIP agent. cleanupTestCase unsets
        // it before the member is destroyed.
        InitializationThread::setSipAgent(&agent);
    }
    void cleanupTestCase()
    {
        InitializationThread::setSipAgent(nullptr);
        delete esl;
        esl = nullptr;
    }
    void init()
    {
        // Clears the double's counters and settings for each test and each data row. With
        // ExternalUA false, the SIP step uses the double unless a test sets otherwise.
        agent.reset();
        config.ExternalUA = false;
        fillConnectionData();
    }

    void signInSucceeds()
    {
        // With an external agent, the SIP step must not start the double, which the initCalls
        // check of 0 confirms.
        config.ExternalUA = true;
        const Attempt a = runAttempt(sipUser, QStringLiteral("127.0.0.1"), sipPassword);

        QCOMPARE(a.errors, QStringList());
        QCOMPARE(a.progress, (QStringList{Progress1, Progress2, Progress3, Progress4, SipReady}));
        QCOMPARE(a.done, 1);
        // Done must follow the final progress text by at least 500 ms. On failure the message
        // shows the measured gap.
        QVERIFY2(a.doneAt - a.lastProgressAt >= 500,
                 qPrintable(QString::number(a.doneAt - a.lastProgressAt)));
        QCOMPARE(a.connects, (QList<QVariantList>{{QStringLiteral("127.0.0.1"), 8021, eslPassword}}));

        QCOMPARE(config.LoginUri, sipUser + QStringLiteral("@127.0.0.1"));
        QCOMPARE(config.LoginUser, sipUser);
        QCOMPARE(config.LoginHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(config.LoginPassword, sipPassword);
        QCOMPARE(config.EslPassword, eslPassword);
        QCOMPARE(agent.initCalls.load(), 0); // an external agent is not started
    }

    void databaseFailures_data()
    {
        QTest::addColumn<QStringList>("setUp");
        QTest::addColumn<QStringList>("restore");
        // True signs in with a wrong database password instead of changing any data.
        QTest::addColumn<bool>("wrongPassword");
        QTest::addColumn<QString>("expected"); // "<signal>: <text>"; a trailing '*' matches any rest

        // REPLACE restores the row whether the setUp deleted it or set its value to NULL.
        const QString restoreRow = QStringLiteral("REPLACE INTO options VALUES ('event-socket-pwd', '%1')")
                                       .arg(TestEnv::value("TEST_ESL_PASSWORD"));
        QTest::newRow("wrong password") << QStringList() << QStringList() << true
                                        << QStringLiteral("password: Ошибка соединения с БД, Access denied*");
        QTest::newRow("no password row")
            << QStringList{QStringLiteral("DELETE FROM options WHERE name = 'event-socket-pwd'")}
            << QStringList{restoreRow} << false
            << QStringLiteral("password: Не удалось получить пароль для FreeSwitch-сервера");
        QTest::newRow("NULL password")
            << QStringList{QStringLiteral("UPDATE options SET value = NULL WHERE name = 'event-socket-pwd'")}
            << QStringList{restoreRow} << false
            << QStringLiteral("password: Не удалось получить пароль для FreeSwitch-сервера");
        QTest::newRow("no options table")
            << QStringList{QStringLiteral("RENAME TABLE options TO options_hidden")}
            << QStringList{QStringLiteral("RENAME TABLE options_hidden TO options")} << false
            << QStringLiteral("error: Ошибка запроса SQL, Table 'dispatcher.options' doesn't exist");
    }
    void databaseFailures()
    {
        QFETCH(QStringList, setUp);
        QFETCH(QStringList, restore);
        QFETCH(bool, wrongPassword);
        QFETCH(QString, expected);

        DatabaseChange change(setUp, restore);
        // A setUp that failed stops the row here, so the attempt never runs against an unchanged
        // database.
        QVERIFY2(change.applied(), qPrintable(change.error()));
        const Attempt a = runAttempt(sipUser, QStringLiteral("127.0.0.1"),
                                     wrongPassword ? QStringLiteral("not-the-password") : sipPassword);

        QCOMPARE(a.errors.size(), 1);
        // A trailing '*' compares only the prefix before it, because the server's access-denied
        // text ends with details that vary. For example, "…Access denied*" becomes "…Access
        // denied" after chopped(1).
        if (expected.endsWith(QLatin1Char('*')))
            QVERIFY2(a.errors.first().startsWith(expected.chopped(1)), qPrintable(a.errors.first()));
        else
            QCOMPARE(a.errors.first(), expected);
        // Every database failure ends before the first progress text, before any ESL connect and
        // before the SIP agent is touched.
        QCOMPARE(a.progress, QStringList());
        QCOMPARE(a.done, 0);
        QVERIFY(a.connects.isEmpty());
        QVERIFY(connectionDataEmpty());
        QCOMPARE(agent.initCalls.load(), 0);
    }

    void silentServerGivesUpAfterTimeout()
    {
        // A server that accepts the connection but never greets, as a hung host would. Its address is
        // its own: the record tests, running beside, take 127.0.0.2 for a host where nothing listens.
        QTcpServer silent;
        // The listening socket lets the TCP connection be made, but nothing ever writes to it. The
        // client therefore waits for a server greeting that never comes.
        QVERIFY2(silent.listen(QHostAddress(QStringLiteral("127.0.0.3")), 3306),
                 qPrintable(silent.errorString()));
        const Attempt a = runAttempt(sipUser, QStringLiteral("127.0.0.3"), sipPassword);

        QCOMPARE(a.errors.size(), 1);
        QVERIFY2(a.errors.first().startsWith(QStringLiteral("password: Ошибка соединения с БД, ")),
                 qPrintable(a.errors.first()));
        // For example, a 10 s connect time-out accepts an elapsed time from 9000 ms up to 14999
        // ms.
        const qint64 timeoutMs = DispatcherDatabase::ConnectTimeoutSeconds * 1000;
        QVERIFY2(a.elapsed >= timeoutMs - 1000 && a.elapsed < timeoutMs + 5000,
                 qPrintable(QString::number(a.elapsed)));
        QCOMPARE(a.progress, QStringList());
        QVERIFY(connectionDataEmpty());
    }

    // A server that signs the console in and then never answers the query (here: the table is locked
    // by another session) gives up after the read time-out instead of holding the attempt.
    void stalledQueryGivesUpAfterTimeout()
    {
        RootDatabase root;
        QVERIFY2(root.isOpen(), qPrintable(root.lastError()));
        // The root session's write lock makes the thread's query on options block rather than
        // fail.
        QVERIFY2(root.exec({QStringLiteral("LOCK TABLES options WRITE")}), qPrintable(root.lastError()));
        const Attempt a = runAttempt(sipUser, QStringLiteral("127.0.0.1"), sipPassword);

        QCOMPARE(a.errors.size(), 1);
        QVERIFY2(a.errors.first().startsWith(QStringLiteral("error: Ошибка запроса SQL, ")),
                 qPrintable(a.errors.first()));
        const qint64 timeoutMs = DispatcherDatabase::ReadWriteTimeoutSeconds * 1000;
        // For example, a 10 s read/write time-out accepts an elapsed time from 9000 ms up to 34999
        // ms.
        QVERIFY2(a.elapsed >= timeoutMs - 1000 && a.elapsed < 3 * timeoutMs + 5000,
                 qPrintable(QString::number(a.elapsed)));
        QVERIFY(a.connects.isEmpty());
        QVERIFY(connectionDataEmpty());
    }

    void sipStep_data()
    {
        QTest::addColumn<bool>("externalUA");
        QTest::addColumn<bool>("running");
        // One of the double's Starts, Fails or Throws values, which sets how its start call
        // behaves.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("failText");
        QTest::addColumn<int>("initCalls");
        QTest::addColumn<int>("destroyCalls");
        QTest::addColumn<QString>("error"); // empty: the attempt succeeds

        // Copied into locals so the rows below stay short.
        const int starts = SipAgentDouble::Starts, fails = SipAgentDouble::Fails,
                  throws = SipAgentDouble::Throws;
        const QString prefix = QStringLiteral("error: Не удалось инициализировать подсистему SIP:");
        QTest::newRow("external agent, not started")
            << true << false << fails << QByteArray() << 0 << 0 << QString();
        // An agent that is already running is not started again, and the attempt succeeds.
        QTest::newRow("already running") << false << true << fails << QByteArray() << 0 << 0 << QString();
        QTest::newRow("started") << false << false << starts << QByteArray() << 1 << 0 << QString();
        QTest::newRow("start fails with a reason")
            << false << false << fails << QByteArray("нет звукового устройства") << 1 << 0
            << prefix + QStringLiteral("нет звукового устройства");
        QTest::newRow("start fails without a reason")
            << false << false << fails << QByteArray() << 1 << 0 << prefix;
        // A throwing start is expected to be followed by exactly one destroy call on the double.
        QTest::newRow("start throws") << false << false << throws << QByteArray() << 1 << 1 << prefix;
    }
    void sipStep()
    {
        QFETCH(bool, externalUA);
        QFETCH(bool, running);
        QFETCH(int, outcome);
        QFETCH(QByteArray, failText);
        QFETCH(int, initCalls);
        QFETCH(int, destroyCalls);
        QFETCH(QString, error);

        config.ExternalUA = externalUA;
        agent.running = running;
        agent.outcome = outcome;
        agent.failText = failText;
        const Attempt a = runAttempt(sipUser, QStringLiteral("127.0.0.1"), sipPassword);

        QCOMPARE(agent.initCalls.load(), initCalls);
        QCOMPARE(agent.destroyCalls.load(), destroyCalls);
        // The event socket is asked to connect before the SIP start, whatever becomes of it.
        QCOMPARE(a.connects.size(), 1);
        // An empty error marks a row that must succeed. Any other row must fail after Progress4
        // and leave the connection fields empty.
        if (error.isEmpty()) {
            QCOMPARE(a.errors, QStringList());
            QCOMPARE(a.progress.last(), SipReady);
            QCOMPARE(a.done, 1);
            QCOMPARE(config.LoginUser, sipUser);
        } else {
            QCOMPARE(a.errors, QStringList{error});
            QCOMPARE(a.progress, (QStringList{Progress1, Progress2, Progress3, Progress4}));
            QCOMPARE(a.done, 0);
            QVERIFY(connectionDataEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(tst_startup)
#include "tst_startup.moc"
