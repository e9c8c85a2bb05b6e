// SPDX-License-Identifier: GPL-3.0-or-later
// The event-socket client against the stand-in server: sign-in, requests and replies, the end of a
// connection, keep-alive and reconnection.
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchStandIn.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

const QString password = QStringLiteral("ClueCon-test");
const QByteArray subscription =
    "event json PRESENCE_IN RELOADXML BACKGROUND_JOB MODULE_LOAD CUSTOM sofia::register "
    "sofia::expire sofia::unregister conference::maintenance alert::notify\n\n";
const int never = 3600 * 1000;

// A stand-in server and a client with short timers (unless told otherwise).
struct Link
{
    FreeSwitchStandIn server;
    EventSocketClient esl;
    QSignalSpy connected{&esl, &EventSocketClient::connected};
    QSignalSpy disconnected{&esl, &EventSocketClient::disconnected};
    QSignalSpy dead{&esl, &EventSocketClient::connectionIsDead};
    QSignalSpy connections{&server, &FreeSwitchStandIn::clientConnected};

    explicit Link(int requestMs = never, int reconnectMs = 300,
                  int stallMs = EventSocketClient::defaultStallBound)
    {
        server.setPassword(password);
        server.listen();
        server.setApiHandler(QStringLiteral("echo"), [](const QString &args) { return args.toUtf8(); });
        esl.setIntervalsForTesting(requestMs, reconnectMs, 500, stallMs);
    }
    void connect(const QString &pw = password)
    {
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), pw);
    }
    // One request answered: everything written before it has been answered too.
    bool roundTrip()
    {
        ReplyRecorder sync;
        esl.sendRequest(QStringLiteral("api echo sync\n\n"), &sync, "reply", QVariant());
        return waitUntil([&] { return !sync.replies.isEmpty(); }) && sync.texts() == QStringList{"sync"};
    }
    // Signed in, subscribed and quiet.
    bool signIn()
    {
        const int before = connected.size();
        connect();
        if (!waitUntil([&] { return connected.size() > before; }) || !roundTrip())
            return false;
        server.clearReceivedCommands();
        return true;
    }
    // "api echo <i>" with context i, for i from 1 to count, in one turn.
    void sendNumbered(ReplyRecorder *recorder, int count)
    {
        for (int i = 1; i <= count; ++i)
            esl.sendRequest(QStringLiteral("api echo %1\n\n").arg(i), recorder, "reply", i);
    }
    int commandsReceived() const { return server.receivedCommands().size(); }
};

} // namespace

class tst_eslclient : public QObject
{
    Q_OBJECT
private slots:
    // The exact bytes of the sign-in and the subscription; the password never reaches the log.
    void signInIsExact()
    {
        Link link(200);
        QSignalSpy finished(&link.server, &FreeSwitchStandIn::scriptFinished);
        link.server.addScript(FreeSwitchStandIn::Script()
                                  .signIn(password, subscription)
                                  .expect("api version\n\n")
                                  .send(FreeSwitchStandIn::apiResponse("FreeSWITCH Version 1.10\n")));
        LogCapture log;
        link.connect();
        QVERIFY(finished.wait(20000));
        QCOMPARE(link.server.scriptFailures(), QStringList());
        QCOMPARE(link.connected.size(), 1);
        QVERIFY(log.contains(QStringLiteral("ESL2: sending request: \"auth **********\\n\\n\"")));
        QVERIFY(log.contains(
            QStringLiteral("ESL2: sending request: \"") +
            QString::fromLatin1(subscription).replace(QLatin1String("\n"), QLatin1String("\\n")) +
            QLatin1Char('"')));
        for (const QString &line : log.lines)
            QVERIFY2(!line.contains(password), qPrintable(line));
    }

    // Refused sign-ins report their reason and are tried again after the reconnect interval.
    void refusedSignIn_data()
    {
        QTest::addColumn<bool>("rude");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password") << false << QStringLiteral("Ошибка аутентификации");
        QTest::newRow("rude rejection")
            << true << QStringLiteral("Отказ в доступе к FreeSwitch: Access Denied, go away.\n");
    }
    void refusedSignIn()
    {
        QFETCH(bool, rude);
        QFETCH(QString, reason);
        Link link(never, 400);
        if (rude)
            link.server.setRejectConnections(true);
        else
            link.server.setPassword(QStringLiteral("another"));
        // Started before the refusal, so never after the client's reconnect timer.
        QElapsedTimer clock;
        clock.start();
        link.connect();
        QVERIFY(link.disconnected.wait(20000));
        QCOMPARE(link.disconnected.first().first().toString(), reason);
        QCOMPARE(link.connected.size(), 0);
        link.server.setRejectConnections(false);
        link.server.setPassword(password);
        QVERIFY(link.connected.wait(20000));
        QVERIFY2(clock.elapsed() >= earliestTimeout(400),
                 qPrintable("retried after " + QString::number(clock.elapsed()) + " ms"));
        QCOMPARE(link.connections.size(), 2);
        QCOMPARE(link.disconnected.size(), 1);
    }

    // A password holding a line break is never written: it would open a second command.
    void passwordWithLineBreakIsNotSent()
    {
        Link link;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("password holds a line break"));
        link.connect(password + QStringLiteral("\nevent json ALL"));
        QVERIFY(link.disconnected.wait(20000));
        QCOMPARE(link.disconnected.first().first().toString(), QStringLiteral("Ошибка аутентификации"));
        QCOMPARE(link.commandsReceived(), 0);
    }

    // The real intervals: a retry 10 s after a refused sign-in, the idle keep-alive 5 s after the last
    // reply, and a dead connection 5 s after an unanswered one. Each is measured from the client's log
    // line just before it starts its timer.
    void realIntervals()
    {
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("another"));
        QVERIFY(server.listen());
        EventSocketClient esl;
        LogCapture log;
        qint64 connectedAt = -1, deadAt = -1;
        QObject::connect(&esl, &EventSocketClient::connected, &esl, [&] { connectedAt = LogCapture::now(); });
        QObject::connect(&esl, &EventSocketClient::connectionIsDead, &esl, [&](bool dead) {
            if (dead)
                deadAt = LogCapture::now();
        });
        QSignalSpy disconnected(&esl, &EventSocketClient::disconnected);
        const auto interval = [&](int line, qint64 end) {
            return line < 0 ? QStringLiteral("no start") : QString::number(end - log.times.at(line));
        };
        const auto within = [](const QString &ms, qint64 interval) {
            bool number = false;
            const qint64 value = ms.toLongLong(&number);
            return number && value >= earliestTimeout(interval) && value < interval + 5000;
        };
        const QString received = QStringLiteral("ESL2: message received:\n");
        const QString keepAlive = QStringLiteral("ESL2: sending request: \"api version");

        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), password);
        QVERIFY(disconnected.wait(20000));
        const int refusal = log.indexOf(received + "Content-Type: command/reply\nReply-Text: -ERR");
        server.setPassword(password);
        QVERIFY(waitUntil([&] { return connectedAt >= 0; }));
        QString ms = interval(refusal, connectedAt);
        QVERIFY2(within(ms, 10000), qPrintable("retry after " + ms));

        QVERIFY(waitUntil([&] { return log.indexOf(keepAlive) >= 0; }, 20000));
        const int firstKeepAlive = log.indexOf(keepAlive);
        int lastReply = firstKeepAlive;
        while (lastReply >= 0 && !log.lines.at(lastReply).startsWith(received))
            --lastReply;
        ms = interval(lastReply, log.times.at(firstKeepAlive));
        QVERIFY2(within(ms, 5000), qPrintable("keep-alive after " + ms));

        // The first keep-alive has been answered by now; the next one is not.
        QVERIFY(waitUntil([&] { return server.receivedCommands().contains("api version\n\n"); }));
        server.setWithholdReplies(true);
        QTest::ignoreMessage(QtWarningMsg, "ESL connection is dead");
        QVERIFY(waitUntil([&] { return deadAt >= 0; }, 20000));
        // Measured from the last start of the wait: a console held up during it gives it another.
        int unanswered = log.indexOf(keepAlive, firstKeepAlive + 1);
        for (int again = unanswered; again >= 0;
             again = log.indexOf(QStringLiteral("ESL2::reqTimeout(): the console was held up for "), again + 1))
            unanswered = again;
        ms = interval(unanswered, deadAt);
        QVERIFY2(within(ms, 5000), qPrintable("dead after " + ms));
    }

    // Before sign-in a request with a receiver is answered empty at a later turn; one without is lost.
    void requestBeforeSignIn()
    {
        Link link;
        ReplyRecorder recorder;
        link.esl.sendRequest(QStringLiteral("api echo early\n\n"), &recorder, "reply", 7);
        link.esl.sendRequest(QStringLiteral("api echo lost\n\n"));
        QCOMPARE(recorder.replies.size(), 0);
        QTRY_COMPARE(recorder.replies.size(), 1);
        QCOMPARE(recorder.replies.first(), qMakePair(QString(), QVariant(7)));
        QVERIFY(link.signIn());
        QVERIFY(link.roundTrip());
        QCOMPARE(link.server.receivedCommands(), QList<QByteArray>{"api echo sync\n\n"});
        QCOMPARE(recorder.replies.size(), 1);
    }

    // Requests made in one turn go out one at a time, each after the previous reply, answered in order.
    void oneRequestInFlight()
    {
        Link link;
        QVERIFY(link.signIn());
        link.server.setWithholdReplies(true);
        ReplyRecorder recorder;
        link.sendNumbered(&recorder, 3);
        for (int i = 1; i <= 3; ++i) {
            QTRY_COMPARE(link.commandsReceived(), i);
            QTest::qWait(100); // nothing more may be written while the reply is outstanding
            QCOMPARE(link.commandsReceived(), i);
            link.server.releaseWithheld();
        }
        QTRY_COMPARE(recorder.replies.size(), 3);
        QCOMPARE(recorder.texts(), (QStringList{"1", "2", "3"}));
        QCOMPARE(recorder.contexts(), (QVariantList{1, 2, 3}));
    }

    // The reply text is the body, or the Reply-Text header when the body is empty.
    void replyText_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("raw"); // written by hand; empty: the stand-in answers
        QTest::addColumn<QString>("expected");
        QTest::newRow("api body") << QByteArray("api x\n\n") << FreeSwitchStandIn::apiResponse("+OK")
                                  << "+OK";
        QTest::newRow("error in reply text")
            << QByteArray("api x\n\n") << FreeSwitchStandIn::commandReply(QStringLiteral("-ERR invalid"))
            << "-ERR invalid";
        QTest::newRow("body wins")
            << QByteArray("api x\n\n")
            << QByteArray("Content-Type: command/reply\nReply-Text: +OK\nContent-Length: 4\n\nбы") << "бы";
        QTest::newRow("empty body, no reply text")
            << QByteArray("api x\n\n") << QByteArray("Content-Type: api/response\nContent-Length: 0\n\n")
            << "";
        QTest::newRow("unknown command")
            << QByteArray("api nosuch now\n\n") << QByteArray() << "-ERR nosuch Command not found!\n";
        QTest::newRow("no output") << QByteArray("api echo\n\n") << QByteArray() << "-ERR no reply\n";
        QTest::newRow("not signed in command")
            << QByteArray("hello\n\n") << QByteArray() << "-ERR command not found";
    }
    void replyText()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, raw);
        QFETCH(QString, expected);
        Link link;
        QVERIFY(link.signIn());
        link.server.setWithholdReplies(!raw.isEmpty());
        ReplyRecorder recorder;
        link.esl.sendRequest(QString::fromUtf8(request), &recorder, "reply", 1);
        QTRY_COMPARE(link.commandsReceived(), 1);
        link.server.writeRaw(raw);
        QTRY_COMPARE(recorder.replies.size(), 1);
        QCOMPARE(recorder.replies.first().first, expected);
    }

    void errorWithoutReceiverIsLogged()
    {
        Link link;
        QVERIFY(link.signIn());
        QTest::ignoreMessage(
            QtWarningMsg, "ESL2: \"api nosuch\\n\\n\" returned error: \"-ERR nosuch Command not found!\\n\"");
        link.esl.sendRequest(QStringLiteral("api nosuch\n\n"));
        QVERIFY(link.roundTrip());
    }

    // A broken connection answers the queued requests first, then the one in flight, each once.
    void dropAnswersEveryRequestOnce()
    {
        Link link;
        QVERIFY(link.signIn());
        link.server.setWithholdReplies(true);
        ReplyRecorder recorder;
        link.sendNumbered(&recorder, 3);
        QTRY_COMPARE(link.commandsReceived(), 1);
        link.server.setWithholdReplies(false);
        link.server.resetConnections();
        QVERIFY(link.disconnected.wait(20000));
        QCOMPARE(link.disconnected.first().first().toString(), QStringLiteral("reconnect requested"));
        QTRY_COMPARE(recorder.replies.size(), 3);
        QCOMPARE(recorder.texts(), (QStringList{"", "", ""}));
        QCOMPARE(recorder.contexts(), (QVariantList{2, 3, 1}));
        QTRY_COMPARE(link.connected.size(), 2);
        link.esl.sendRequest(QStringLiteral("api echo 4\n\n"), &recorder, "reply", 4);
        QVERIFY(link.roundTrip());
        QCOMPARE(recorder.texts(), (QStringList{"", "", "", "4"}));
    }

    // disconnectFromServer answers the request in flight and leaves the link closed: no reconnection,
    // no delayed reload, until the next connectToServer.
    void disconnectStaysClosed()
    {
        Link link;
        QVERIFY(link.signIn());
        link.server.pushEvent(QVariantMap{{"Event-Name", "MODULE_LOAD"}, {"key", "mod_sofia"}});
        QSignalSpy events(&link.esl, &EventSocketClient::event);
        QVERIFY(events.wait(20000));
        link.server.setWithholdReplies(true);
        ReplyRecorder recorder;
        link.esl.sendRequest(QStringLiteral("api echo 1\n\n"), &recorder, "reply", 1);
        QTRY_COMPARE(link.commandsReceived(), 1);
        const int connectedBefore = link.connected.size();
        link.esl.disconnectFromServer();
        QCOMPARE(link.disconnected.size(), 1);
        QCOMPARE(link.disconnected.first().first().toString(), QStringLiteral("disconnect requested"));
        QTRY_COMPARE(recorder.replies.size(), 1);
        QCOMPARE(recorder.replies.first(), qMakePair(QString(), QVariant(1)));
        QTest::qWait(1000); // three reconnect intervals and two reload delays: nothing may happen
        QCOMPARE(link.connections.size(), 1);
        QCOMPARE(link.connected.size(), connectedBefore);
        QCOMPARE(recorder.replies.size(), 1);

        link.server.setWithholdReplies(false);
        QVERIFY(link.signIn());
        QCOMPARE(link.connections.size(), 2);
    }

    // An idle link sends "api version" each interval; an overdue reply marks it dead once, and the
    // next reply revives it. The interval leaves a busy machine time to answer in.
    void keepAliveAndDeadAlive()
    {
        Link link(400);
        QVERIFY(link.signIn());
        QTRY_VERIFY_WITH_TIMEOUT(link.commandsReceived() >= 3, 20000);
        for (const QByteArray &command : link.server.receivedCommands())
            QCOMPARE(command, QByteArray("api version\n\n"));
        QCOMPARE(link.dead.size(), 0);

        // Every keep-alive so far is answered, or in flight and about to be held back.
        const int written = link.commandsReceived() + 1;
        link.server.setWithholdReplies(true);
        QTest::ignoreMessage(QtWarningMsg, "ESL connection is dead");
        QVERIFY(link.dead.wait(20000));
        QCOMPARE(link.dead.first().first().toBool(), true);
        QTRY_COMPARE(link.commandsReceived(), written);
        ReplyRecorder recorder;
        link.esl.sendRequest(QStringLiteral("api echo queued\n\n"), &recorder, "reply", 1);
        QTest::qWait(1600); // four more intervals: no second emission, nothing written
        QCOMPARE(link.dead.size(), 1);
        QCOMPARE(link.commandsReceived(), written);

        QTest::ignoreMessage(QtWarningMsg, "ESL connection is alive");
        link.server.setWithholdReplies(false);
        link.server.releaseWithheld();
        QVERIFY(link.dead.wait(20000));
        QCOMPARE(link.dead.last().first().toBool(), false);
        QTRY_COMPARE(recorder.texts(), QStringList{"queued"});
        QCOMPARE(link.dead.size(), 2);
    }

    // The console is held up past a reply's time (a long piece of work on its thread) while the
    // server answers: the reply is read first, and nothing is marked dead.
    void replyDuringAHold()
    {
        const int interval = 400;
        Link link(interval);
        QVERIFY(link.signIn());
        for (int hold = 0; hold < 3; ++hold) {
            ReplyRecorder recorder;
            link.esl.sendRequest(QStringLiteral("api echo held\n\n"), &recorder, "reply", hold);
            QCoreApplication::sendPostedEvents(&link.esl, QEvent::MetaCall); // taken in now
            QThread::msleep(5 * interval);
            QTRY_COMPARE_WITH_TIMEOUT(recorder.texts(), QStringList{"held"}, 20000);
        }
        QCOMPARE(link.dead.size(), 0);
    }

    // A reply that revives the link reaches a window that closes the link on that news (a direct
    // connection): the request it answers is still answered once, with the empty text of a closed link.
    void linkClosedOnRevivalStillAnswers()
    {
        Link link(400);
        QVERIFY(link.signIn());
        link.server.setWithholdReplies(true);
        ReplyRecorder recorder;
        link.esl.sendRequest(QStringLiteral("api echo 1\n\n"), &recorder, "reply", 1);
        QTRY_COMPARE(link.commandsReceived(), 1);
        QTest::ignoreMessage(QtWarningMsg, "ESL connection is dead");
        QVERIFY(link.dead.wait(20000));
        QObject::connect(&link.esl, &EventSocketClient::connectionIsDead, &link.esl, [&](bool dead) {
            if (!dead)
                link.esl.disconnectFromServer();
        });
        QTest::ignoreMessage(QtWarningMsg, "ESL connection is alive");
        link.server.setWithholdReplies(false);
        link.server.releaseWithheld();
        QVERIFY(link.disconnected.wait(20000));
        QTRY_COMPARE(recorder.replies.size(), 1);
        QCOMPARE(recorder.replies.first(), qMakePair(QString(), QVariant(1)));
        QTest::qWait(100);
        QCOMPARE(recorder.replies.size(), 1);
    }

    // A dead mark belongs to its connection: when the connection ends (here reset by the server) the
    // mark ends with it, told at once, and the next connection starts unmarked: its sign-in revives
    // nothing, and a server silent there marks it again.
    void deadMarkEndsWithTheConnection()
    {
        Link link(400, 300);
        QVERIFY(link.signIn());
        link.server.setWithholdReplies(true);
        QTest::ignoreMessage(QtWarningMsg, "ESL connection is dead");
        QVERIFY(link.dead.wait(20000));

        link.server.setWithholdReplies(false);
        link.server.resetConnections();
        QVERIFY(link.disconnected.wait(20000));
        QCOMPARE(link.dead.size(), 2);
        QCOMPARE(link.dead.last().first().toBool(), false);
        QTRY_COMPARE(link.connected.size(), 2);
        QVERIFY(link.roundTrip());
        QCOMPARE(link.dead.size(), 2);

        link.server.setWithholdReplies(true);
        QTest::ignoreMessage(QtWarningMsg, "ESL connection is dead");
        QVERIFY(link.dead.wait(20000));
        QCOMPARE(link.dead.size(), 3);
        QCOMPARE(link.dead.last().first().toBool(), true);
    }

    // A link that is dead when its sign-in period ends is not dead for the next one: the mark is
    // cleared (and told) on disconnect, so a silent server in the next period is reported again.
    void deadMarkEndsWithTheSignInPeriod()
    {
        Link link(400);
        QVERIFY(link.signIn());
        link.server.setWithholdReplies(true);
        QTest::ignoreMessage(QtWarningMsg, "ESL connection is dead");
        QVERIFY(link.dead.wait(20000));
        link.esl.disconnectFromServer();
        QCOMPARE(link.dead.size(), 2);
        QCOMPARE(link.dead.last().first().toBool(), false);

        link.server.setWithholdReplies(false);
        QVERIFY(link.signIn());
        QCOMPARE(link.dead.size(), 2); // the new period's first reply revives nothing
        link.server.setWithholdReplies(true);
        QTest::ignoreMessage(QtWarningMsg, "ESL connection is dead");
        QVERIFY(link.dead.wait(20000));
        QCOMPARE(link.dead.size(), 3);
        QCOMPARE(link.dead.last().first().toBool(), true);
    }

    // connectToServer with the signed-in values does nothing; with another password it starts over.
    void connectAgain()
    {
        Link link;
        QVERIFY(link.signIn());
        link.connect();
        QVERIFY(link.roundTrip());
        QCOMPARE(link.connections.size(), 1);
        QCOMPARE(link.disconnected.size(), 0);

        link.server.setWithholdReplies(true);
        ReplyRecorder recorder;
        link.esl.sendRequest(QStringLiteral("api echo 1\n\n"), &recorder, "reply", 1);
        QTRY_COMPARE(link.commandsReceived(), 1);
        link.server.setWithholdReplies(false);
        link.server.setPassword(QStringLiteral("changed"));
        link.connect(QStringLiteral("changed"));
        QVERIFY(link.disconnected.wait(20000));
        QCOMPARE(link.disconnected.first().first().toString(), QStringLiteral("reconnect requested"));
        QTRY_COMPARE(recorder.replies.size(), 1);
        QCOMPARE(recorder.texts(), QStringList{""});
        QTRY_COMPARE(link.connected.size(), 2);
        QCOMPARE(link.connections.size(), 2);
        QVERIFY(link.roundTrip());
    }

    // Receivers deleted before their answer (in flight, queued, not yet taken in, or at a drop) get
    // nothing; the live ones are answered exactly once.
    void deletedReceivers()
    {
        Link link;
        auto early = std::make_unique<ReplyRecorder>();
        link.esl.sendRequest(QStringLiteral("api echo early\n\n"), early.get(), "reply", 0);
        early.reset();
        QVERIFY(link.signIn());

        link.server.setWithholdReplies(true);
        auto inFlight = std::make_unique<ReplyRecorder>();
        auto queued = std::make_unique<ReplyRecorder>();
        ReplyRecorder live;
        link.esl.sendRequest(QStringLiteral("api echo 1\n\n"), inFlight.get(), "reply", 1);
        link.esl.sendRequest(QStringLiteral("api echo 2\n\n"), queued.get(), "reply", 2);
        auto notTakenIn = std::make_unique<ReplyRecorder>();
        link.esl.sendRequest(QStringLiteral("api echo 3\n\n"), notTakenIn.get(), "reply", 3);
        notTakenIn.reset();
        link.esl.sendRequest(QStringLiteral("api echo 4\n\n"), &live, "reply", 4);
        QTRY_COMPARE(link.commandsReceived(), 1);
        inFlight.reset();
        queued.reset();
        link.server.setWithholdReplies(false);
        link.server.releaseWithheld();
        QTRY_COMPARE(live.replies.size(), 1);
        QCOMPARE(live.texts(), QStringList{"4"});

        link.server.setWithholdReplies(true);
        auto droppedInFlight = std::make_unique<ReplyRecorder>();
        auto droppedQueued = std::make_unique<ReplyRecorder>();
        link.esl.sendRequest(QStringLiteral("api echo 5\n\n"), droppedInFlight.get(), "reply", 5);
        link.esl.sendRequest(QStringLiteral("api echo 6\n\n"), droppedQueued.get(), "reply", 6);
        link.esl.sendRequest(QStringLiteral("api echo 7\n\n"), &live, "reply", 7);
        QTRY_COMPARE(link.commandsReceived(), 5);
        droppedInFlight.reset();
        droppedQueued.reset();
        link.server.resetConnections();
        QTRY_COMPARE(live.replies.size(), 2);
        QCOMPARE(live.replies.last(), qMakePair(QString(), QVariant(7)));
    }

    // A text that is not exactly one command is refused with a critical line and an empty answer, and
    // nothing of it reaches the server.
    void refusedRequest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("second command") << "api echo a\n\napi echo b\n\n";
        QTest::newRow("carriage return") << "api echo a\r\n\r\n";
        QTest::newRow("no terminator") << "api echo a\n";
        QTest::newRow("no line feed") << "api echo a";
        QTest::newRow("extra blank line") << "api echo a\n\n\n";
        QTest::newRow("leading blank line") << "\n\napi echo a\n\n";
        QTest::newRow("empty") << "";
    }
    void refusedRequest()
    {
        QFETCH(QString, text);
        Link link;
        QVERIFY(link.signIn());
        ReplyRecorder recorder;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^ESL2::sendRequest\\(\\): refused"));
        link.esl.sendRequest(text, &recorder, "reply", 9);
        QCOMPARE(recorder.replies.size(), 0);
        QTRY_COMPARE(recorder.replies.size(), 1);
        QCOMPARE(recorder.replies.first(), qMakePair(QString(), QVariant(9)));
        QVERIFY(link.roundTrip());
        QCOMPARE(link.server.receivedCommands(), QList<QByteArray>{"api echo sync\n\n"});
        QCOMPARE(recorder.replies.size(), 1);
    }

    void headerLinesAreOneCommand()
    {
        QVERIFY(EventSocketClient::isSingleCommand(
            QStringLiteral("sendevent CUSTOM\nEvent-Subclass: alert::notify\n\n")));
    }

    // A message over the reader's limits is a protocol error: the client tells the operator, ends the
    // connection at once (the waiting requests answered empty) and connects again as after a socket
    // error. The largest real reply, list_users of 100,000 subscribers, is read whole.
    void oversizeMessageEndsTheConnection_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("header line") << int(FreeSwitchStandIn::ReplyFault::OversizeLine);
        QTest::newRow("body") << int(FreeSwitchStandIn::ReplyFault::OversizeBody);
    }
    void oversizeMessageEndsTheConnection()
    {
        QFETCH(int, fault);
        // Long enough that the next attempt, on a busy machine, is not cut off as one without an answer.
        Link link(never, 1000);
        QVERIFY(link.signIn());
        QSignalSpy notices(&link.esl, &EventSocketClient::operatorNotice);
        link.server.setReplyFault(QStringLiteral("echo"), FreeSwitchStandIn::ReplyFault(fault));
        ReplyRecorder recorder;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ESL2: protocol error, the connection is dropped: "));
        link.sendNumbered(&recorder, 2);
        QVERIFY(link.disconnected.wait(20000));
        QCOMPARE(link.disconnected.first().first().toString(), QStringLiteral("reconnect requested"));
        QTRY_COMPARE(recorder.replies.size(), 2);
        QCOMPARE(recorder.texts(), (QStringList{"", ""}));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().first().toString().startsWith(
                     QStringLiteral("Соединение с сервером FreeSwitch разорвано (ошибка протокола: ")),
                 qPrintable(notices.first().first().toString()));
        QTRY_COMPARE(link.connected.size(), 2);
        QVERIFY(link.roundTrip());

        QByteArray users = "userid|context|domain|group|contact|callgroup|effective_caller_id_name|"
                           "effective_caller_id_number\n";
        for (int i = 0; i < 100000; ++i)
            users += QByteArray::number(100000 + i) +
                     "|default|192.168.20.73|Диспетчерская служба района|sofia/internal/sip:" +
                     QByteArray::number(100000 + i) + "@192.168.20.219:5060|techsupport|Оператор смены "
                     "Иванов Иван Иванович|" + QByteArray::number(100000 + i) + "\n";
        users += "\n+OK\n";
        link.server.setApiHandler(QStringLiteral("list_users"), [users](const QString &) { return users; });
        link.esl.sendRequest(QStringLiteral("api list_users\n\n"), &recorder, "reply", 3);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), 3, 60000);
        QCOMPARE(recorder.texts().last(), QString::fromUtf8(users));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(link.connected.size(), 2);
    }

    // A server that keeps the connection open but leaves a reply unfinished or unreadable holds the
    // request channel: once the link has been marked dead for the stall bound, the client tells the
    // operator, ends the connection and connects again. The command without a receiver that waited
    // behind the stuck request is reported lost (never sent again by itself), as is one given while
    // the link is down; requests with a receiver are answered empty.
    void stalledReplyEndsTheConnection_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("firstReply");
        QTest::addColumn<bool>("commandWritten"); // the command without a receiver reached the server
        QTest::newRow("stops in the middle") << int(FreeSwitchStandIn::ReplyFault::StopMidReply) << "" << false;
        // The rest of the body runs into the next reply, which can no longer be read.
        QTest::newRow("length shorter than the body")
            << int(FreeSwitchStandIn::ReplyFault::ShortLength) << "stuck" << true;
        QTest::newRow("length longer than the body")
            << int(FreeSwitchStandIn::ReplyFault::HugeLength) << "" << false;
        QTest::newRow("line without a line feed")
            << int(FreeSwitchStandIn::ReplyFault::LineWithoutEnd) << "" << false;
    }
    void stalledReplyEndsTheConnection()
    {
        QFETCH(int, fault);
        QFETCH(QString, firstReply);
        QFETCH(bool, commandWritten);
        Link link(300, 300, 600);
        QVERIFY(link.signIn());
        QSignalSpy notices(&link.esl, &EventSocketClient::operatorNotice);
        QSignalSpy lost(&link.esl, &EventSocketClient::requestLost);
        link.server.setReplyFault(QStringLiteral("echo"), FreeSwitchStandIn::ReplyFault(fault));
        ReplyRecorder recorder;
        QTest::ignoreMessage(QtWarningMsg, "ESL connection is dead");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ESL2: no reply for "));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ESL2: a request without a receiver is lost"));
        link.esl.sendRequest(QStringLiteral("api echo stuck-reply\n\n"), &recorder, "reply", 1);
        link.esl.sendRequest(QStringLiteral("api echo mute\n\n"));
        QVERIFY(link.dead.wait(20000));
        QCOMPARE(link.dead.first().first().toBool(), true);
        QVERIFY(link.disconnected.wait(20000));
        QCOMPARE(link.disconnected.first().first().toString(), QStringLiteral("reconnect requested"));
        QTRY_COMPARE(recorder.replies.size(), 1);
        QCOMPARE(recorder.texts(), QStringList{firstReply});
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost.first().at(0).toString(), QStringLiteral("api echo mute\n\n"));
        QCOMPARE(lost.first().at(1).toBool(), commandWritten);
        const QString lostText = commandWritten
                                     ? QStringLiteral("Команда отправлена серверу FreeSwitch, но ответа нет: api echo mute")
                                     : QStringLiteral("Команда не отправлена: нет связи с сервером FreeSwitch: api echo mute");
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices.at(0).first().toString(),
                 QStringLiteral("Соединение с сервером FreeSwitch разорвано (сервер не отвечает), подключение заново"));
        QCOMPARE(notices.at(1).first().toString(), lostText);

        // While the link is down a command without a receiver is lost as well, and told.
        link.esl.sendRequest(QStringLiteral("api echo kick\n\n"));
        QTRY_COMPARE(lost.size(), 2);
        QCOMPARE(lost.last().at(0).toString(), QStringLiteral("api echo kick\n\n"));
        QCOMPARE(lost.last().at(1).toBool(), false);

        // The dead mark ended with the connection; the ordinary way back is a new connection, signed in.
        QCOMPARE(link.dead.size(), 2);
        QCOMPARE(link.dead.last().first().toBool(), false);
        QTRY_COMPARE(link.connected.size(), 2);
        QCOMPARE(link.connections.size(), 2);
        QVERIFY(link.roundTrip());
        QVERIFY(!link.server.receivedCommands().contains("api echo kick\n\n"));
        QCOMPARE(link.server.receivedCommands().count("api echo mute\n\n"), commandWritten ? 1 : 0);
    }

    // A reply that waits behind a flood of events the console has not read yet is no stall: the
    // server is answering. The connection stays, however long the console takes to read up to it.
    void replyBehindAFloodKeepsTheConnection()
    {
        Link link(300, 300, 600);
        QVERIFY(link.signIn());
        QSignalSpy notices(&link.esl, &EventSocketClient::operatorNotice);
        LogCapture quiet; // every message is logged at debug level
        // A consumer that takes a millisecond per event: 3,000 events hold the reply back for
        // seconds, several times the request time-out and the stall bound together.
        int seen = 0;
        QObject::connect(&link.esl, &EventSocketClient::presence, &link.esl,
                         [&seen](const EventSocketClient::Event &) {
                             QElapsedTimer busy;
                             busy.start();
                             while (busy.elapsed() < 1) {
                             }
                             ++seen;
                         });
        link.server.setWithholdEvents(true);
        link.server.setWithholdReplies(true);
        const int total = 3000;
        for (int i = 0; i < total; ++i) {
            FreeSwitchStandIn::Event ev;
            ev.name = QStringLiteral("PRESENCE_IN");
            ev.add(QStringLiteral("Probe-Number"), i);
            ev.add(QStringLiteral("Probe-Text"), QString(200, QLatin1Char('x')));
            link.server.pushEvent(ev);
        }
        ReplyRecorder recorder;
        link.esl.sendRequest(QStringLiteral("api echo behind\n\n"), &recorder, "reply", 1);
        QTRY_COMPARE(link.server.receivedCommands().count("api echo behind\n\n"), 1);
        link.server.releaseWithheld();
        QVERIFY(waitUntil([&] { return !recorder.replies.isEmpty(); }, 120000));
        QCOMPARE(recorder.texts(), QStringList{"behind"});
        QCOMPARE(seen, total);
        QCOMPARE(link.disconnected.size(), 0);
        QCOMPARE(link.connections.size(), 1);
        QVERIFY2(notices.isEmpty(), qPrintable(notices.value(0).value(0).toString()));
        QVERIFY(quiet.contains(QStringLiteral("ESL connection is dead")));
    }

    // A temporary socket error is ignored; any other ends the connection and reconnects.
    void socketErrors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("temporary") << int(QAbstractSocket::TemporaryError) << QString();
        QTest::newRow("network") << int(QAbstractSocket::NetworkError) << "network error";
        QTest::newRow("unknown") << int(QAbstractSocket::UnknownSocketError) << "unknown error";
    }
    void socketErrors()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        Link link;
        QVERIFY(link.signIn());
        QSignalSpy errors(&link.esl, &EventSocketClient::connectError);
        QSignalSpy notices(&link.esl, &EventSocketClient::operatorNotice);
        if (!text.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable("ESL2::socketError(): " + text));
        QVERIFY(QMetaObject::invokeMethod(
            &link.esl, "socketError",
            Q_ARG(QAbstractSocket::SocketError, QAbstractSocket::SocketError(code))));
        if (text.isEmpty()) {
            QVERIFY(link.roundTrip());
            QCOMPARE(errors.size(), 0);
            QCOMPARE(link.disconnected.size(), 0);
            return;
        }
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), text);
        // The operator is told of the drop, with its cause.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(),
                 QStringLiteral("Соединение с сервером FreeSwitch разорвано (%1), подключение заново").arg(text));
        QCOMPARE(link.disconnected.size(), 1);
        QTRY_COMPARE(link.connected.size(), 2);
        QVERIFY(link.roundTrip());
    }
};

QTEST_GUILESS_MAIN(tst_eslclient)
#include "tst_eslclient.moc"
