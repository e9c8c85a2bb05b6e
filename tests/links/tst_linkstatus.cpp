// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator is told of the event-socket link: the main-log lines of its sign-ins, drops and
// failed attempts, and its state (closed, connecting, down, signed in), first as a table of changes,
// then through the client against the stand-in server refusing, dropping, hanging and rejecting.
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchStandIn.h"
#include "LinkStatus.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

namespace {

const QString password = QStringLiteral("ClueCon-link");
const QByteArray subscription =
    "event json PRESENCE_IN RELOADXML BACKGROUND_JOB MODULE_LOAD CUSTOM sofia::register "
    "sofia::expire sofia::unregister conference::maintenance alert::notify\n\n";
// Long enough that an attempt on a busy machine is not cut off as one without an answer.
const int reconnectMs = 1000;

// "W <text>" for a warning, "I <text>" for an informational line.
QString lineText(const LinkStatus::Line &line)
{
    if (line.text.isEmpty())
        return QString();
    return (line.warning ? QStringLiteral("W ") : QStringLiteral("I ")) + line.text;
}

const char *stateName(LinkStatus::State state)
{
    static const char *const names[] = {"closed", "connecting", "down", "signed in"};
    return names[state];
}

// The operator's lines of a client, in order, as "W <text>" and "I <text>", and its states.
struct Told
{
    QStringList lines;
    QStringList states;
    explicit Told(EventSocketClient &esl)
    {
        QObject::connect(&esl, &EventSocketClient::operatorNotice, &esl,
                         [this](const QString &t) { lines << "W " + t; });
        QObject::connect(&esl, &EventSocketClient::operatorInfo, &esl,
                         [this](const QString &t) { lines << "I " + t; });
        QObject::connect(&esl, &EventSocketClient::linkStateChanged, &esl,
                         [this](LinkStatus::State s) { states << QLatin1String(stateName(s)); });
    }
};

const QString firstSignIn =
    QStringLiteral("I Подключение к FreeSwitch серверу через систему ESL прошло успешно");
const QString signedInAgain =
    QStringLiteral("I Подключение к FreeSwitch серверу через систему ESL восстановлено");
QString dropped(const QString &cause)
{
    return QStringLiteral("W Соединение с сервером FreeSwitch разорвано (%1), подключение заново").arg(cause);
}
QString unreachable(const QString &cause)
{
    return QStringLiteral("W Нет связи с сервером FreeSwitch (%1), подключение заново").arg(cause);
}

} // namespace

class tst_linkstatus : public QObject
{
    Q_OBJECT
private slots:
    // Each event is "open", "in" (signed in), "fail <cause>" or "close"; after each, the line told
    // ("" for none) and the state.
    void changes_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("states");
        QTest::newRow("signed in at once") << QStringList{"open", "in"} << QStringList{"", firstSignIn}
                                           << QStringList{"connecting", "signed in"};
        QTest::newRow("refused until the server listens, told once")
            << QStringList{"open", "fail connection refused", "fail connection refused", "in"}
            << QStringList{"", unreachable("connection refused"), "", firstSignIn}
            << QStringList{"connecting", "down", "down", "signed in"};
        QTest::newRow("a drop, a new cause while down, the reconnection")
            << QStringList{"open",
                           "in",
                           "fail connection closed by remote host",
                           "fail connection refused",
                           "fail connection refused",
                           "in"}
            << QStringList{"",
                           firstSignIn,
                           dropped("connection closed by remote host"),
                           unreachable("connection refused"),
                           "",
                           signedInAgain}
            << QStringList{"connecting", "signed in", "down", "down", "down", "signed in"};
        QTest::newRow("the same cause after a reconnection is told again")
            << QStringList{"open", "fail connection refused", "in", "fail connection refused"}
            << QStringList{"", unreachable("connection refused"), firstSignIn, dropped("connection refused")}
            << QStringList{"connecting", "down", "signed in", "down"};
        QTest::newRow("closed on purpose: nothing told, the next period starts afresh")
            << QStringList{"open", "in", "close", "open", "fail connection refused", "in"}
            << QStringList{"", firstSignIn, "", "", unreachable("connection refused"), firstSignIn}
            << QStringList{"connecting", "signed in", "closed", "connecting", "down", "signed in"};
        QTest::newRow("asked again while down: still down, the cause not told twice")
            << QStringList{"open", "fail connection refused", "open", "fail connection refused"}
            << QStringList{"", unreachable("connection refused"), "", ""}
            << QStringList{"connecting", "down", "down", "down"};
        QTest::newRow("replaced on purpose while signed in (another password)")
            << QStringList{"open", "in", "open", "in"} << QStringList{"", firstSignIn, "", signedInAgain}
            << QStringList{"connecting", "signed in", "connecting", "signed in"};
    }
    void changes()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, states);
        LinkStatus status;
        QCOMPARE(status.state(), LinkStatus::Closed);
        for (int i = 0; i < events.size(); ++i) {
            const QString &event = events.at(i);
            LinkStatus::Line line;
            if (event == QLatin1String("open"))
                status.open();
            else if (event == QLatin1String("in"))
                line = status.signIn();
            else if (event == QLatin1String("close"))
                status.close();
            else
                line = status.fail(event.mid(5));
            QCOMPARE(lineText(line), lines.at(i));
            QCOMPARE(QLatin1String(stateName(status.state())), states.at(i));
        }
    }

    // A wait on the server (an attempt still under way, a reply) gets its interval again when the
    // event loop was held up for a third of it or more, or the server's bytes wait to be read, twice
    // at most; otherwise it is judged.
    void waitRunsAgain_data()
    {
        QTest::addColumn<int>("pause"); // the longest, in ms
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<int>("reruns");
        QTest::addColumn<bool>("again");
        QTest::newRow("no pause, nothing waiting") << 10 << 10000 << false << 0 << false;
        QTest::newRow("a pause short of a third") << 3333 << 10000 << false << 0 << false;
        QTest::newRow("held up for a third") << 3334 << 10000 << false << 0 << true;
        QTest::newRow("held up past the end") << 12000 << 10000 << false << 0 << true;
        QTest::newRow("short interval, short pauses") << 30 << 100 << false << 0 << false;
        QTest::newRow("short interval, held up") << 40 << 100 << false << 0 << true;
        QTest::newRow("no pause, an answer waiting") << 0 << 10000 << true << 0 << true;
        QTest::newRow("second time") << 5000 << 10000 << false << 1 << true;
        QTest::newRow("third time: judged") << 30000 << 10000 << true << 2 << false;
    }
    void waitRunsAgain()
    {
        QFETCH(int, pause);
        QFETCH(int, interval);
        QFETCH(bool, waiting);
        QFETCH(int, reruns);
        QFETCH(bool, again);
        QCOMPARE(EventSocketClient::waitRunsAgain(pause, interval, waiting, reruns), again);
    }

    // The console starts while the server refuses connections: one line with the cause however many
    // attempts are refused, no sign-in line until the server listens, then the sign-in line.
    void startWhileRefused()
    {
        FreeSwitchStandIn server;
        server.setPassword(password);
        QVERIFY(server.listen());
        const quint16 port = server.port();
        server.shutDown();
        EventSocketClient esl;
        esl.setIntervalsForTesting(3600 * 1000, 100, 500);
        Told told(esl);
        QSignalSpy refused(&esl, &EventSocketClient::connectError);
        esl.connectToServer(QStringLiteral("127.0.0.1"), port, password);
        QTRY_VERIFY_WITH_TIMEOUT(refused.size() >= 3, 20000);
        QVERIFY(esl.isLinkDown());
        QCOMPARE(told.lines, QStringList{unreachable("connection refused")});
        QCOMPARE(told.states, (QStringList{"connecting", "down"}));

        QVERIFY(server.listen(port));
        esl.setIntervalsForTesting(3600 * 1000, reconnectMs, 500);
        QTRY_VERIFY_WITH_TIMEOUT(esl.isAuthenticated(), 20000);
        QCOMPARE(told.lines, (QStringList{unreachable("connection refused"), firstSignIn}));
        QCOMPARE(told.states, (QStringList{"connecting", "down", "signed in"}));
        QVERIFY(!esl.isLinkDown());
    }

    // The console is held up (a long piece of work on its thread) right after an attempt starts, past
    // the attempt's time, while the server refuses: the refusal that came meanwhile is read and told
    // as a refusal (once: the cause has not changed), never as an attempt without an answer.
    void refusalDuringAHold()
    {
        FreeSwitchStandIn server;
        QVERIFY(server.listen());
        const quint16 port = server.port();
        server.shutDown();
        EventSocketClient esl;
        const int interval = 200;
        esl.setIntervalsForTesting(3600 * 1000, interval, 500);
        Told told(esl);
        QSignalSpy refused(&esl, &EventSocketClient::connectError);
        esl.connectToServer(QStringLiteral("127.0.0.1"), port, password);
        QTRY_VERIFY_WITH_TIMEOUT(esl.isLinkDown(), 20000);

        // Each of the next three attempts: as soon as the turn of the event loop that asked for the
        // connection is over, the thread is held for five times the interval.
        auto *socket = esl.findChild<QTcpSocket *>();
        QVERIFY(socket);
        bool connecting = false;
        QObject::connect(socket, &QAbstractSocket::stateChanged, &esl, [&](QAbstractSocket::SocketState s) {
            connecting = s == QAbstractSocket::ConnectingState;
        });
        for (int hold = 0; hold < 3; ++hold) {
            const int refusedBefore = refused.size();
            QDeadlineTimer deadline(20000);
            while (!connecting && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QVERIFY(connecting);
            QThread::msleep(5 * interval);
            QTRY_VERIFY_WITH_TIMEOUT(refused.size() > refusedBefore, 20000);
        }
        QCOMPARE(told.lines, QStringList{unreachable("connection refused")});
        QCOMPARE(told.states, (QStringList{"connecting", "down"}));
        for (const QVariantList &error : qAsConst(refused))
            QCOMPARE(error.first().toString(), QStringLiteral("connection refused"));
    }

    // A server restart: the plain close is a drop with its cause, the refused attempts while the new
    // process starts are told once, and the sign-in after them is a reconnection. Closing the link on
    // purpose is no drop; the next sign-in period's sign-in is its first again. A server that tells
    // its client goodbye before it closes (as it does to one it drops) closes the connection as
    // well: the same one line, and no line of an unknown message.
    void serverRestart_data()
    {
        QTest::addColumn<bool>("goodbye");
        QTest::newRow("plain close") << false;
        QTest::newRow("goodbye, then the close") << true;
    }
    void serverRestart()
    {
        QFETCH(bool, goodbye);
        FreeSwitchStandIn server;
        server.setPassword(password);
        QVERIFY(server.listen());
        EventSocketClient esl;
        esl.setIntervalsForTesting(3600 * 1000, reconnectMs, 500);
        Told told(esl);
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), password);
        QTRY_VERIFY_WITH_TIMEOUT(esl.isAuthenticated(), 20000);

        QSignalSpy errors(&esl, &EventSocketClient::connectError);
        LogCapture log;
        if (goodbye) {
            QTest::ignoreMessage(QtWarningMsg, "ESL2::processMessage(): the server says goodbye, the connection ends");
            server.dismissClients();
        }
        server.shutDown();
        QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 2, 20000); // the close, then a refused attempt
        QCOMPARE(errors.first().first().toString(), QStringLiteral("connection closed by remote host"));
        for (const QString &line : qAsConst(log.lines))
            QVERIFY2(!line.contains(QStringLiteral("unknown message type")), qPrintable(line));
        QCOMPARE(told.lines, (QStringList{firstSignIn, dropped("connection closed by remote host"),
                                          unreachable("connection refused")}));
        QVERIFY(server.listen(server.port()));
        QTRY_VERIFY_WITH_TIMEOUT(esl.isAuthenticated(), 20000);
        QCOMPARE(told.lines.mid(3), QStringList{signedInAgain});
        QCOMPARE(told.states, (QStringList{"connecting", "signed in", "down", "signed in"}));

        esl.disconnectFromServer();
        QCOMPARE(told.states.last(), QStringLiteral("closed"));
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), password);
        QTRY_VERIFY_WITH_TIMEOUT(esl.isAuthenticated(), 20000);
        QCOMPARE(told.lines.mid(4), QStringList{firstSignIn});
    }

    // Attempts that fail in other ways: each is told with its cause once, and the sign-in that
    // follows is the period's first.
    void failedAttempts_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("wrong password") << "password"
                                        << "ошибка аутентификации";
        QTest::newRow("address refused") << "reject"
                                         << "отказ в доступе: Access Denied, go away.";
        // Connected, but the server never greets: the attempt ends when the next one is due.
        QTest::newRow("no answer") << "silent"
                                   << "нет ответа на подключение";
        // Greeted, then told goodbye and closed: the close, told once.
        QTest::newRow("goodbye") << "goodbye"
                                 << "connection closed by remote host";
    }
    void failedAttempts()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        FreeSwitchStandIn server;
        server.setPassword(password);
        QVERIFY(server.listen());
        if (fault == QLatin1String("password"))
            server.setPassword(QStringLiteral("another"));
        else if (fault == QLatin1String("reject"))
            server.setRejectConnections(true);
        else if (fault == QLatin1String("goodbye"))
            server.addScript(FreeSwitchStandIn::Script()
                                 .send(FreeSwitchStandIn::greeting())
                                 .send(FreeSwitchStandIn::disconnectNotice())
                                 .close());
        else
            server.addScript(FreeSwitchStandIn::Script().wait(60000));
        EventSocketClient esl;
        esl.setIntervalsForTesting(3600 * 1000, reconnectMs, 500);
        Told told(esl);
        QSignalSpy connections(&server, &FreeSwitchStandIn::clientConnected);
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), password);
        QTRY_VERIFY_WITH_TIMEOUT(!told.lines.isEmpty(), 20000);
        QCOMPARE(told.lines.first(), unreachable(cause));

        server.setPassword(password);
        server.setRejectConnections(false);
        QTRY_VERIFY_WITH_TIMEOUT(esl.isAuthenticated(), 20000);
        QCOMPARE(told.lines, (QStringList{unreachable(cause), firstSignIn}));
        QCOMPARE(told.states, (QStringList{"connecting", "down", "signed in"}));
        QCOMPARE(connections.size(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_linkstatus)
#include "tst_linkstatus.moc"
