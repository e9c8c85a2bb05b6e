// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in event-socket server answers a raw client byte for byte as the real server does, so
// the other tests can rely on it.
#include "ESL2.h"
#include "EslTestKit.h"
#include "FreeSwitchStandIn.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

namespace {

const QByteArray greeting = "Content-Type: auth/request\n\n";
const QByteArray goodbye = "Content-Type: text/disconnect-notice\nContent-Length: 67\n\n"
                           "Disconnected, goodbye.\nSee you at ClueCon! http://www.cluecon.com/\n";

QByteArray reply(const QByteArray &text)
{
    return "Content-Type: command/reply\nReply-Text: " + text + "\n\n";
}

// Reads until the server closes the connection or `expected` bytes have arrived.
QByteArray readAll(QTcpSocket &socket, int expected)
{
    QByteArray got;
    waitUntil(
        [&] {
            got += socket.readAll();
            return got.size() >= expected || socket.state() == QAbstractSocket::UnconnectedState;
        },
        3000);
    return got + socket.readAll();
}

} // namespace

class tst_eslstandin : public QObject
{
    Q_OBJECT
private slots:
    void exchanges_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("closes");
        QTest::newRow("accepted") << QByteArray("auth pw\n\n") << greeting + reply("+OK accepted") << false;
        QTest::newRow("wrong password")
            << QByteArray("auth nope\n\n") << greeting + reply("-ERR invalid") + goodbye << true;
        QTest::newRow("command before auth")
            << QByteArray("api version\n\n") << greeting + reply("-ERR command not found") << false;
        QTest::newRow("leading line feeds and CRLF")
            << QByteArray("\r\n\nauth pw\r\n\r\napi version\n\n")
            << greeting + reply("+OK accepted") +
                   "Content-Type: api/response\nContent-Length: 58\n\n"
                   "FreeSWITCH Version 1.10.12-release~64bit (-release 64bit)\n"
            << false;
        QTest::newRow("unknown api command")
            << QByteArray("auth pw\n\napi nosuch arg\n\n")
            << greeting + reply("+OK accepted") +
                   "Content-Type: api/response\nContent-Length: 31\n\n-ERR nosuch Command not found!\n"
            << false;
        QTest::newRow("empty output")
            << QByteArray("auth pw\n\napi empty\n\n")
            << greeting + reply("+OK accepted") +
                   "Content-Type: api/response\nContent-Length: 14\n\n-ERR no reply\n"
            << false;
        QTest::newRow("subscription")
            << QByteArray("auth pw\n\nevent json CUSTOM a::b\n\n")
            << greeting + reply("+OK accepted") + reply("+OK event listener enabled json") << false;
        QTest::newRow("exit") << QByteArray("auth pw\n\nexit\n\n")
                              << greeting + reply("+OK accepted") + reply("+OK bye") + goodbye << true;
    }
    void exchanges()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, expected);
        QFETCH(bool, closes);
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("pw"));
        server.setApiHandler(QStringLiteral("empty"), [](const QString &) { return QByteArray(); });
        QVERIFY(server.listen());
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(socket.waitForConnected(3000));
        socket.write(sent);
        const QByteArray got = readAll(socket, closes ? INT_MAX : expected.size());
        QCOMPARE(got, expected);
        if (closes)
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    void rudeRejection()
    {
        FreeSwitchStandIn server;
        server.setRejectConnections(true);
        QVERIFY(server.listen());
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(socket.waitForConnected(3000));
        QCOMPARE(readAll(socket, INT_MAX),
                 "Content-Type: text/rude-rejection\nContent-Length: 24\n\nAccess Denied, go away.\n" +
                     goodbye);
    }

    // Events: Content-Length counts bytes, the subclass comes first, a header with several values is
    // an array, a body adds "Content-Length" and "_body".
    void eventForm()
    {
        FreeSwitchStandIn server;
        FreeSwitchStandIn::Event ev;
        ev.name = QStringLiteral("CUSTOM");
        ev.subclass = QStringLiteral("conference::maintenance");
        ev.add(QStringLiteral("Caller-Caller-ID-Name"), QStringLiteral("Диспетчер"))
            .add(QStringLiteral("Multi"), QStringList{"a", "b"});
        ev.body = "ok\n";
        const QByteArray json = server.eventJson(ev);
        QVERIFY(json.startsWith(
            "{\"Event-Subclass\":\"conference::maintenance\",\"Event-Name\":\"CUSTOM\",\"Core-UUID\":\""));
        QVERIFY(json.contains("\"Caller-Caller-ID-Name\":\"Диспетчер\",\"Multi\":[\"a\",\"b\"]"));
        QVERIFY(json.endsWith("\"Content-Length\":\"3\",\"_body\":\"ok\\n\"}"));
        const QByteArray frame = FreeSwitchStandIn::eventFrame(json);
        QCOMPARE(frame, "Content-Length: " + QByteArray::number(json.size()) +
                            "\nContent-Type: text/event-json\n\n" + json);
        QVERIFY(json.size() > QString::fromUtf8(json).size()); // bytes, not characters
    }

    // A client silent for the first-command time is told goodbye and closed.
    void firstCommandTimeout()
    {
        FreeSwitchStandIn server;
        server.setFirstCommandTimeout(200);
        QVERIFY(server.listen());
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(socket.waitForConnected(3000));
        QCOMPARE(readAll(socket, INT_MAX), greeting + goodbye);
    }

    // Split writes, delayed replies, a background handler and a live call do not change what a
    // client sees; a scripted pause and close end the exchange where the script says.
    void faultsAndHooks()
    {
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("pw"));
        QVERIFY(server.listen());
        server.setWriteSplit(5, 1);
        server.setReplyDelay(30);
        server.setBackgroundHandler(
            QStringLiteral("originate"), [&server](const QString &job, const QString &args) {
                server.pushBackgroundJob(job, QStringLiteral("originate"), args, "-ERR NO_ANSWER\n");
            });
        server.addLiveCall(QStringLiteral("call-1"));
        ESL2 esl;
        esl.setIntervalsForTesting(3600 * 1000, 3600 * 1000, 500);
        QSignalSpy jobs(&esl, &ESL2::backgroundJob);
        QSignalSpy events(&esl, &ESL2::event);
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("pw"));
        ReplyRecorder recorder;
        QTRY_VERIFY(esl.isAuthenticated());
        esl.sendRequest(QStringLiteral("bgapi originate user/1000 &park\n\n"), &recorder, "reply", 1);
        esl.sendRequest(
            QStringLiteral("sendevent CUSTOM\nunique-id: call-1\nEvent-Subclass: alert::notify\n\n"),
            &recorder, "reply", 2);
        QVERIFY(jobs.wait(5000));
        QCOMPARE(jobs.first().first().value<ESL2::Event>().value("_body"),
                 QStringLiteral("-ERR NO_ANSWER\n"));
        QTRY_COMPARE(recorder.replies.size(), 2);
        QVERIFY(recorder.texts().at(0).startsWith(QLatin1String("+OK Job-UUID: ")));
        QVERIFY(recorder.texts().at(1).startsWith(QLatin1String("+OK ")));
        QCOMPARE(events.size(), 1); // the event went into the call, not to the listeners
        QCOMPARE(server.eventsSentToCalls().size(), 1);

        QSignalSpy disconnected(&esl, &ESL2::disconnected);
        QSignalSpy closed(&server, &FreeSwitchStandIn::clientDisconnected);
        server.setWriteSplit(0);
        server.addScript(FreeSwitchStandIn::Script()
                             .send(FreeSwitchStandIn::greeting())
                             .expect("auth other\n\n")
                             .wait(100)
                             .send(FreeSwitchStandIn::commandReply(QStringLiteral("-ERR invalid")))
                             .close());
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("other"));
        QVERIFY(disconnected.wait(5000));
        QCOMPARE(disconnected.first().first().toString(), QStringLiteral("reconnect requested"));
        QVERIFY(disconnected.wait(5000));
        QCOMPARE(disconnected.last().first().toString(), QStringLiteral("Ошибка аутентификации"));
        QCOMPARE(server.scriptFailures(), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_eslstandin)
#include "tst_eslstandin.moc"
