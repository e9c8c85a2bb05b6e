// SPDX-License-Identifier: GPL-3.0-or-later
// How the event-socket client cuts the server's byte stream into messages.
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchStandIn.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

namespace {

using Headers = QList<QPair<QString, QString>>;

const QString password = QStringLiteral("ClueCon-frame");
const QByteArray subscription =
    "event json PRESENCE_IN RELOADXML BACKGROUND_JOB MODULE_LOAD CUSTOM sofia::register "
    "sofia::expire sofia::unregister conference::maintenance alert::notify\n\n";

// A recorded-like stream: an event with Cyrillic text, an api reply, a subclassed event and a
// command reply, each in the exact form the server writes.
QByteArray sampleStream(FreeSwitchStandIn &server)
{
    FreeSwitchStandIn::Event presence;
    presence.name = QStringLiteral("PRESENCE_IN");
    presence.add(QStringLiteral("from"), QStringLiteral("1000@example"))
        .add(QStringLiteral("status"), QStringLiteral("Звонок"));
    FreeSwitchStandIn::Event member;
    member.name = QStringLiteral("CUSTOM");
    member.subclass = QStringLiteral("conference::maintenance");
    member.add(QStringLiteral("Conference-Name"), QStringLiteral("dispatch"))
        .add(QStringLiteral("Action"), QStringLiteral("add-member"));
    return FreeSwitchStandIn::eventFrame(server.eventJson(presence)) +
           FreeSwitchStandIn::apiResponse("+OK Сообщение\n") +
           FreeSwitchStandIn::eventFrame(server.eventJson(member)) +
           FreeSwitchStandIn::commandReply(QStringLiteral("-ERR no such thing"));
}

// The messages of a stream as the reader reports them (headers, blank line, body).
QStringList expectedMessages(const QByteArray &stream)
{
    QStringList out;
    int pos = 0;
    while (pos < stream.size()) {
        const int end = stream.indexOf("\n\n", pos) + 2;
        int length = 0;
        for (const QByteArray &line : stream.mid(pos, end - pos).split('\n'))
            if (line.startsWith("Content-Length: "))
                length = line.mid(16).toInt();
        out << QString::fromUtf8(stream.mid(pos, end - pos + length));
        pos = end + length;
    }
    return out;
}

} // namespace

class tst_eslframing : public QObject
{
    Q_OBJECT
private slots:
    void headerLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("contentLength");
        QTest::addColumn<QString>("replyText");

        QTest::newRow("type in other letter case") << "content-type: API/RESPONSE"
                                                   << "content-type"
                                                   << "API/RESPONSE" << 3 << 0 << "";
        QTest::newRow("command reply") << "Content-Type: command/reply"
                                       << "Content-Type"
                                       << "command/reply" << 3 << 0 << "";
        QTest::newRow("blank before the name") << " Content-Type: auth/request"
                                               << " Content-Type"
                                               << "auth/request" << 0 << 0 << "";
        QTest::newRow("unknown type") << "Content-Type: text/html"
                                      << "Content-Type"
                                      << "text/html" << 0 << 0 << "";
        QTest::newRow("trailing carriage return") << "Content-Type: text/event-json\r"
                                                  << "Content-Type"
                                                  << "text/event-json" << 6 << 0 << "";
        QTest::newRow("rude rejection") << "Content-Type: text/rude-rejection"
                                        << "Content-Type"
                                        << "text/rude-rejection" << 7 << 0 << "";
        QTest::newRow("reply text trimmed") << "Reply-Text:   +OK accepted  "
                                            << "Reply-Text"
                                            << "+OK accepted" << 0 << 0 << "+OK accepted";
        QTest::newRow("no blank after colon") << "Event-Name:CUSTOM"
                                              << "Event-Name"
                                              << "CUSTOM" << 0 << 0 << "";
        QTest::newRow("two colons") << "Reply-Text: +OK Job-UUID: 7f4d"
                                    << "Reply-Text"
                                    << "+OK Job-UUID: 7f4d" << 0 << 0 << "+OK Job-UUID: 7f4d";
        QTest::newRow("no colon") << "garbage line"
                                  << "garbage line"
                                  << "" << 0 << 0 << "";
        QTest::newRow("carriage return alone") << "\r"
                                               << "\r"
                                               << "" << 0 << 0 << "";
        QTest::newRow("length") << "CONTENT-LENGTH: 67"
                                << "CONTENT-LENGTH"
                                << "67" << 0 << 67 << "";
    }
    void headerLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(int, type);
        QFETCH(int, contentLength);
        QFETCH(QString, replyText);
        EventSocketClient::Message message;
        message.addHeaderLine(line);
        QCOMPARE(message.headerList(), (Headers{{name, value}}));
        QCOMPARE(message.contentType(), type);
        QCOMPARE(message.getContentLength(), contentLength);
        QCOMPARE(message.replyText(), replyText);
    }

    // A Content-Length is read as the server writes it (bare digits), with what the server's own
    // client library reads as well: blanks around the value, a line's carriage return, a '+', leading
    // zeros. Anything else is no length (-1): where the body ends is then unknown.
    void contentLength_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("length");
        QTest::newRow("digits") << "67" << qint64(67);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("no blank after the colon") << ":67" << qint64(67);
        QTest::newRow("blanks around") << ":   67  " << qint64(67);
        QTest::newRow("tab and carriage return") << ":\t67\r" << qint64(67);
        QTest::newRow("plus sign") << "+67" << qint64(67);
        QTest::newRow("leading zeros") << "0067" << qint64(67);
        QTest::newRow("beyond 32 bits") << "99999999999" << qint64(99999999999);
        QTest::newRow("negative") << "-5" << qint64(-1);
        QTest::newRow("minus zero") << "-0" << qint64(-1);
        QTest::newRow("digits then letters") << "12abc" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("blanks only") << ":   " << qint64(-1);
        QTest::newRow("blank inside") << "1 2" << qint64(-1);
        QTest::newRow("hexadecimal") << "0x10" << qint64(-1);
        QTest::newRow("exponent") << "1e3" << qint64(-1);
        QTest::newRow("sign alone") << "+" << qint64(-1);
        QTest::newRow("two signs") << "+-5" << qint64(-1);
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(-1);
        QTest::newRow("other digits") << QStringLiteral("١٢") << qint64(-1);
        QTest::newRow("full-width digits") << QStringLiteral("６７") << qint64(-1);
    }
    void contentLength()
    {
        QFETCH(QString, value);
        QFETCH(qint64, length);
        // A value starting with ':' is written right after the name's colon, any other after ": ".
        const QString line =
            QStringLiteral("Content-Length") + (value.startsWith(QLatin1Char(':')) ? value : ": " + value);
        if (length < 0)
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable("ESL2::Message::addHeaderLine(): invalid Content-Length field value: " +
                                            line.mid(15).trimmed()));
        EventSocketClient::Message message;
        message.addHeaderLine(line);
        QCOMPARE(EventSocketClient::Message::readLength(line.mid(15).trimmed()), length);
        QCOMPARE(message.lengthUnreadable(), length < 0);
        QCOMPARE(message.announcedLength(), qMax<qint64>(length, 0));
        QCOMPARE(message.getContentLength(), length >= 0 && length <= INT_MAX ? qint32(length) : 0);
        message.clear();
        QVERIFY(!message.lengthUnreadable());
    }

    void lastHeaderWinsAndNothingMerges()
    {
        EventSocketClient::Message message;
        for (const char *line : {"Content-Length: 5", "Reply-Text: first", "Content-Type: auth/request",
                                 "Reply-Text: second", "Content-Length: 2", "Content-Type: api/response"})
            message.addHeaderLine(QString::fromLatin1(line));
        QCOMPARE(message.headerList().size(), 6);
        QCOMPARE(message.headerList().at(1),
                 qMakePair(QStringLiteral("Reply-Text"), QStringLiteral("first")));
        QCOMPARE(message.replyText(), QStringLiteral("second"));
        QCOMPARE(message.getContentLength(), 2);
        QCOMPARE(message.contentType(), 3);
        message.appendBody('o');
        message.appendBody('k');
        QCOMPARE(message.toByteArray(),
                 QByteArray("Content-Length: 5\nReply-Text: first\nContent-Type: auth/request\n"
                            "Reply-Text: second\nContent-Length: 2\nContent-Type: "
                            "api/response\n\nok"));
        message.clear();
        QCOMPARE(message.toByteArray(), QByteArray("\n"));
        QCOMPARE(message.contentType(), 0);
        QCOMPARE(message.getContentLength(), 0);
        QCOMPARE(message.replyText(), QString());
    }

    // Where messages end: a zero length, a body followed at once by the next message, and a
    // carriage-return line that is not the blank line.
    void messageBoundaries_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("zero length") << QByteArray("Content-Length: 0\nA: 1\n\nB: 2\n\n")
                                     << QStringList{"Content-Length: 0\nA: 1\n\n", "B: 2\n\n"};
        QTest::newRow("body then next headers at once")
            << QByteArray("Content-Length: 3\n\nabcContent-Length: 1\n\n\n")
            << QStringList{"Content-Length: 3\n\nabc", "Content-Length: 1\n\n\n"};
        QTest::newRow("body holding blank lines") << QByteArray("Content-Length: 4\n\n\n\n\n\nA: 1\n\n")
                                                  << QStringList{"Content-Length: 4\n\n\n\n\n\n", "A: 1\n\n"};
        QTest::newRow("carriage return line is a header")
            << QByteArray("A: 1\n\r\nB: 2\n\n") << QStringList{"A: 1\n\r: \nB: 2\n\n"};
        QTest::newRow("body counted in bytes") << QByteArray("Content-Length: 6\n\nЗвоA: 1\n\n")
                                               << QStringList{"Content-Length: 6\n\nЗво", "A: 1\n\n"};
    }
    void messageBoundaries()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, messages);
        EventSocketClient esl;
        LogCapture log;
        // Whole, then byte by byte: the same messages, once each.
        esl.feed(stream);
        QCOMPARE(log.receivedMessages(), messages);
        log.clear();
        for (const char c : stream)
            esl.feed(QByteArray(1, c));
        QCOMPARE(log.receivedMessages(), messages);
    }

    // What the reader holds of one message is bounded: a header line, a header block or an announced
    // body beyond its limit ends the connection at once (nothing of it is buffered), and the reader
    // starts afresh. The limits themselves are allowed.
    void limits_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("refused");
        const auto line = [](int length) { return QByteArray(length, 'x'); };
        const auto announced = [](const QByteArray &type, qint64 length) {
            return "Content-Type: " + type + "\nContent-Length: " + QByteArray::number(length) + "\n\n";
        };
        QTest::newRow("header line at the limit")
            << "A: " + line(EventSocketClient::maxHeaderLine - 3) + "\n\n"
            << false;
        QTest::newRow("header line over the limit") << line(EventSocketClient::maxHeaderLine + 1) + "\n"
                                                    << true;
        QTest::newRow("header line over the limit, no line feed yet")
            << line(EventSocketClient::maxHeaderLine + 1) << true;
        QByteArray block;
        while (block.size() <= EventSocketClient::maxHeaderBlock)
            block += "A: " + line(60000) + "\n";
        QTest::newRow("header block over the limit") << block << true;
        QTest::newRow("event body at the limit")
            << announced("text/event-json", EventSocketClient::maxEventBody) << false;
        QTest::newRow("event body over the limit")
            << announced("text/event-json", EventSocketClient::maxEventBody + 1) << true;
        QTest::newRow("reply body at the limit")
            << announced("api/response", EventSocketClient::maxBody) << false;
        QTest::newRow("reply body over the limit")
            << announced("api/response", EventSocketClient::maxBody + 1) << true;
        QTest::newRow("two thousand million") << announced("api/response", 2000000000) << true;
        QTest::newRow("beyond 32 bits") << announced("command/reply", 99999999999) << true;
    }
    void limits()
    {
        QFETCH(QByteArray, stream);
        QFETCH(bool, refused);
        EventSocketClient esl;
        QSignalSpy notices(&esl, &EventSocketClient::operatorNotice);
        if (refused)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ESL2: protocol error, the connection is dropped: "));
        esl.feed(stream);
        QCOMPARE(notices.size(), refused ? 1 : 0);
        if (!refused)
            return;
        QVERIFY2(notices.first().first().toString().startsWith(
                     QStringLiteral("Нет связи с сервером FreeSwitch (ошибка протокола: ")),
                 qPrintable(notices.first().first().toString()));
        LogCapture log;
        esl.feed("A: 1\n\n");
        QCOMPARE(log.receivedMessages(), QStringList{"A: 1\n\n"});
    }

    // A reply whose Content-Length is no length, from a server over a real connection: the client
    // cannot know where its body ends, so it reads none of it. It drops the connection with a main-log
    // line naming the value, answers both waiting requests empty (the body, made to look like the next
    // reply, never reaches the second) and signs in again. The forms the server's own reader takes
    // stay a reply like any other.
    void unreadableLengthEndsTheConnection_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("shown"); // in the main-log line; empty: the value is read
        QTest::newRow("negative") << QByteArray("-5") << "-5";
        QTest::newRow("not a number") << QByteArray("12abc") << "12abc";
        QTest::newRow("empty") << QByteArray("") << "";
        QTest::newRow("blanks only") << QByteArray("   ") << "";
        QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999") << "99999999999999999999";
        QTest::newRow("a control character") << QByteArray("5\x01") << "5?";
        QTest::newRow("blanks around") << QByteArray("  5 ") << QString();
        QTest::newRow("carriage return") << QByteArray("5\r") << QString();
        QTest::newRow("plus sign") << QByteArray("+5") << QString();
        QTest::newRow("leading zero") << QByteArray("05") << QString();
    }
    void unreadableLengthEndsTheConnection()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, shown);
        const bool refused = !shown.isNull();
        FreeSwitchStandIn server;
        server.setPassword(password);
        QVERIFY(server.listen());
        server.setApiHandler(QStringLiteral("echo"), [](const QString &args) { return args.toUtf8(); });
        // Read as headers, the body would be a reply of its own.
        const QByteArray body = refused ? QByteArray("Content-Type: api/response\nContent-Length: 5\n\nWRONG")
                                        : QByteArray("hello");
        server.addScript(FreeSwitchStandIn::Script()
                             .signIn(password, subscription)
                             .expect("api echo 1\n\n")
                             .send("Content-Type: api/response\nContent-Length:" + value + "\n\n" + body));
        EventSocketClient esl;
        // Long enough that the next attempt, on a busy machine, is not cut off as one without an answer.
        esl.setIntervalsForTesting(3600 * 1000, 1000, 500);
        QSignalSpy connected(&esl, &EventSocketClient::connected);
        QSignalSpy notices(&esl, &EventSocketClient::operatorNotice);
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), password);
        QVERIFY(connected.wait(20000));
        if (refused) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ESL2::Message::addHeaderLine\\(\\): invalid "
                                                                  "Content-Length field value: "));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ESL2: protocol error, the connection is dropped: "));
        }
        ReplyRecorder recorder;
        esl.sendRequest(QStringLiteral("api echo 1\n\n"), &recorder, "reply", 1);
        esl.sendRequest(QStringLiteral("api echo 2\n\n"), &recorder, "reply", 2);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), 2, 20000);
        QCOMPARE(server.scriptFailures(), QStringList());
        if (!refused) {
            QCOMPARE(recorder.texts(), (QStringList{"hello", "2"}));
            QCOMPARE(notices.size(), 0);
            QCOMPARE(connected.size(), 1);
            return;
        }
        QCOMPARE(recorder.texts(), (QStringList{"", ""}));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(),
                 QStringLiteral("Соединение с сервером FreeSwitch разорвано (ошибка протокола: неверная длина "
                                "тела \"%1\"), подключение заново")
                     .arg(shown));
        // Signed in again, and answered as usual.
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 20000);
        esl.sendRequest(QStringLiteral("api echo 3\n\n"), &recorder, "reply", 3);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), 3, 20000);
        QCOMPARE(recorder.texts().last(), QStringLiteral("3"));
        QVERIFY(!recorder.texts().contains(QStringLiteral("WRONG")));
    }

    // Every split of a stream of several messages over two real TCP writes gives the same messages,
    // once each, in order, and the replies in it reach their requesters.
    void everySplitOverTcp()
    {
        FreeSwitchStandIn server;
        server.setPassword(password);
        QVERIFY(server.listen());
        EventSocketClient esl;
        esl.setIntervalsForTesting(3600 * 1000, 3600 * 1000, 500);
        QSignalSpy connected(&esl, &EventSocketClient::connected);
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), password);
        QVERIFY(connected.wait(5000));
        QTRY_COMPARE(server.receivedCommands().size(), 2); // auth, subscription
        ReplyRecorder sync;
        esl.sendRequest(QStringLiteral("api version\n\n"), &sync, "reply", 0);
        QTRY_COMPARE(sync.replies.size(), 1); // the subscription has been answered

        QTcpSocket *clientSocket = esl.findChild<QTcpSocket *>();
        QVERIFY(clientSocket);
        QSignalSpy reads(clientSocket, &QTcpSocket::readyRead);
        QSignalSpy events(&esl, &EventSocketClient::event);
        server.setWithholdReplies(true);
        const QByteArray stream = sampleStream(server);
        const QStringList expected = expectedMessages(stream);
        QCOMPARE(expected.size(), 4);

        LogCapture log;
        for (int cut = 0; cut <= stream.size(); ++cut) {
            log.clear();
            events.clear();
            ReplyRecorder recorder;
            const int commandsBefore = server.receivedCommands().size();
            const auto commandsNow = [&] { return server.receivedCommands().mid(commandsBefore); };
            // A failure names the round and what the stand-in and the client had seen by then.
            auto report = qScopeGuard([&] {
                if (QTest::currentTestFailed())
                    qWarning().noquote() << "round with the cut at byte" << cut << "of" << stream.size()
                                         << "- requests received:" << commandsNow()
                                         << "replies:" << recorder.texts();
            });
            esl.sendRequest(QStringLiteral("api status\n\n"), &recorder, "reply", 1);
            esl.sendRequest(QStringLiteral("api other\n\n"), &recorder, "reply", 2);
            QVERIFY(waitUntil([&] { return commandsNow().size() == 1; }));
            if (cut > 0) {
                reads.clear();
                server.writeRaw(stream.left(cut));
                QVERIFY(reads.wait(10000));
            }
            server.writeRaw(stream.mid(cut));
            QVERIFY(waitUntil([&] { return recorder.replies.size() == 2; }));
            // The client sent the second request on the first reply; the round ends once the stand-in
            // has read it, so that the next round starts from a settled exchange.
            QVERIFY(waitUntil([&] { return commandsNow().size() == 2; }));
            QCOMPARE(commandsNow(), (QList<QByteArray>{"api status\n\n", "api other\n\n"}));
            QCOMPARE(log.receivedMessages(), expected);
            QCOMPARE(events.size(), 2);
            QCOMPARE(recorder.texts(), (QStringList{"+OK Сообщение\n", "-ERR no such thing"}));
            QCOMPARE(recorder.contexts(), (QVariantList{1, 2}));
        }
    }
};

QTEST_GUILESS_MAIN(tst_eslframing)
#include "tst_eslframing.moc"
