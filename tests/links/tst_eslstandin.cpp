// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in event-socket server answers a raw client byte for byte as the real server does, so
// the other tests can rely on it.
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchNetwork.h"
#include "FreeSwitchStandIn.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QUuid>
#include <QtTest>

namespace {

// Every connection opens with this frame, which asks for authentication. It has headers only and
// no Content-Length, so it ends at the blank line, and each expected stream below starts with it.
const QByteArray greeting = "Content-Type: auth/request\n\n";
// The server writes this notice just before closing. Content-Length 67 is the exact byte count of
// the two lines after the blank line: 23 for the first and 44 for the second. A client that reads
// by length therefore takes in the whole text and nothing more.
const QByteArray goodbye = "Content-Type: text/disconnect-notice\nContent-Length: 67\n\n"
                           "Disconnected, goodbye.\nSee you at ClueCon! http://www.cluecon.com/\n";

// The reply text travels in a header and the frame has no body. For example, reply("+OK accepted")
// gives "Content-Type: command/reply\nReply-Text: +OK accepted\n\n".
QByteArray reply(const QByteArray &text)
{
    return "Content-Type: command/reply\nReply-Text: " + text + "\n\n";
}

// Reads until the server closes the connection or `expected` bytes have arrived.
QByteArray readAll(QTcpSocket &socket, int expected)
{
    // Bytes build up over several polls, because one frame can arrive in more than one TCP
    // segment.
    QByteArray got;
    // The predicate is checked again and again, for up to 20000 ms. Each check appends what has
    // arrived since the last one.
    waitUntil(
        [&] {
            got += socket.readAll();
            // If `expected` is INT_MAX, the size test can never pass, so only the server's close
            // ends the wait. The tests use this where the server has to hang up.
            return got.size() >= expected || socket.state() == QAbstractSocket::UnconnectedState;
        },
        20000);
    // A last read picks up bytes that arrived after the final check. The result can therefore run
    // past `expected`, and the caller's QCOMPARE then shows any extra bytes instead of hiding
    // them.
    return got + socket.readAll();
}

// The server listens, and the socket is connected to it.
bool connectClient(FreeSwitchStandIn &server, QTcpSocket &socket)
{
    // port() means nothing until listen() has succeeded, so a failed listen returns false before
    // any connection is tried.
    if (!server.listen())
        return false;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    // This confirms only the TCP connection. The greeting has not been read yet, so it is still
    // the first thing readAll returns.
    return socket.waitForConnected(20000);
}

} // namespace

// Each slot builds its own FreeSwitchStandIn, so no server state carries over between tests. Some
// slots check raw bytes on a QTcpSocket, and others check what EventSocketClient parses out of the
// same server's output.
class tst_eslstandin : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the bytes written in one go, the full byte stream expected back, and whether
    // the server must close the connection afterwards.
    void exchanges_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("closes");
        // "pw" is the password that exchanges() sets, so this auth succeeds and the connection
        // stays open.
        QTest::newRow("accepted") << QByteArray("auth pw\n\n") << greeting + reply("+OK accepted") << false;
        // A wrong password gets the -ERR reply, then the goodbye notice, then the close.
        QTest::newRow("wrong password")
            << QByteArray("auth nope\n\n") << greeting + reply("-ERR invalid") + goodbye << true;
        // Any command before auth is refused, but the connection stays open for a later auth.
        QTest::newRow("command before auth")
            << QByteArray("api version\n\n") << greeting + reply("-ERR command not found") << false;
        // Leading blank lines are skipped, and CRLF line ends are accepted like LF. The 58 in
        // Content-Length counts the bytes of the version line, including its final line feed.
        QTest::newRow("leading line feeds and CRLF")
            << QByteArray("\r\n\nauth pw\r\n\r\napi version\n\n")
            << greeting + reply("+OK accepted") +
                   "Content-Type: api/response\nContent-Length: 58\n\n"
                   "FreeSWITCH Version 1.10.12-release~64bit (-release 64bit)\n"
            << false;
        // The body echoes the command name without its arguments. Its 31 bytes are "-ERR nosuch
        // Command not found!" (30) plus the line feed.
        QTest::newRow("unknown api command")
            << QByteArray("auth pw\n\napi nosuch arg\n\n")
            << greeting + reply("+OK accepted") +
                   "Content-Type: api/response\nContent-Length: 31\n\n-ERR nosuch Command not found!\n"
            << false;
        // exchanges() installs a handler for "empty" that returns an empty QByteArray. The server
        // answers that with "-ERR no reply\n", which is 13 bytes plus the line feed, so 14.
        QTest::newRow("empty output")
            << QByteArray("auth pw\n\napi empty\n\n")
            << greeting + reply("+OK accepted") +
                   "Content-Type: api/response\nContent-Length: 14\n\n-ERR no reply\n"
            << false;
        // The reply names the format ("json") but does not echo the subscribed event class.
        QTest::newRow("subscription")
            << QByteArray("auth pw\n\nevent json CUSTOM a::b\n\n")
            << greeting + reply("+OK accepted") + reply("+OK event listener enabled json") << false;
        // setCommandDenied("originate") refuses both the bgapi and the api form with the same
        // reply, so the bgapi form gets no Job-UUID.
        QTest::newRow("command not allowed")
            << QByteArray("auth pw\n\nbgapi originate user/1000 5001\n\napi originate user/1000 5001\n\n")
            << greeting + reply("+OK accepted") + reply("-ERR permission denied") +
                   reply("-ERR permission denied")
            << false;
        // The "+OK bye" reply comes before the goodbye notice, and only then does the server
        // close.
        QTest::newRow("exit") << QByteArray("auth pw\n\nexit\n\n")
                              << greeting + reply("+OK accepted") + reply("+OK bye") + goodbye << true;
    }
    // All rows share one server setup, so every row runs against the same password, the same
    // "empty" handler and the same denial of originate.
    void exchanges()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, expected);
        QFETCH(bool, closes);
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("pw"));
        server.setApiHandler(QStringLiteral("empty"), [](const QString &) { return QByteArray(); });
        server.setCommandDenied(QStringLiteral("originate"), true);
        QTcpSocket socket;
        QVERIFY(connectClient(server, socket));
        socket.write(sent);
        // Rows that close read until the disconnect, so any trailing bytes are caught. The other
        // rows stop at the expected length.
        const QByteArray got = readAll(socket, closes ? INT_MAX : expected.size());
        QCOMPARE(got, expected);
        // readAll can also return on its timeout. Checking the socket state tells a real close
        // apart from the server simply going quiet.
        if (closes)
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    // A fresh call identifier each time, printed bare: no line feed after it.
    void createUuid()
    {
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("pw"));
        QTcpSocket socket;
        QVERIFY(connectClient(server, socket));
        socket.write("auth pw\n\napi create_uuid\n\napi create_uuid\n\n");
        const QByteArray head = greeting + reply("+OK accepted");
        // 36 is the length of a textual UUID in dashed form without braces, and the body has
        // nothing after it.
        const QByteArray answer = "Content-Type: api/response\nContent-Length: 36\n\n";
        // The total is exactly two header-plus-UUID answers after the login bytes. Any line feed
        // after a UUID would make the first size check fail.
        const QByteArray got = readAll(socket, head.size() + 2 * (answer.size() + 36));
        QCOMPARE(got.size(), head.size() + 2 * (answer.size() + 36));
        QVERIFY(got.startsWith(head + answer));
        // The first UUID starts right after the login bytes and the first answer header.
        const QByteArray first = got.mid(head.size() + answer.size(), 36);
        // The second UUID is the last 36 bytes, because nothing follows it.
        const QByteArray second = got.right(36);
        // The second header begins straight after the first UUID, which shows that no line feed
        // separates them.
        QCOMPARE(got.mid(head.size() + answer.size() + 36, answer.size()), answer);
        // QUuid::fromString accepts the bare 36-character form and returns a null UUID for
        // anything it cannot parse.
        QVERIFY(!QUuid::fromString(QLatin1String(first)).isNull());
        QVERIFY(!QUuid::fromString(QLatin1String(second)).isNull());
        // Two requests must give two different identifiers, not one cached value.
        QVERIFY(first != second);
    }

    // The network reads an originate as the server does: blank-separated arguments with quotes
    // removed, the variables of every leg and of one leg, legs rung at once and in turn.
    void originateReading_data()
    {
        QTest::addColumn<QString>("args");
        // Variables are written name=value and joined by ';'. A leg is written [its variables]
        // followed by its endpoint. ',' joins legs rung at once, '|' joins groups rung in turn,
        // and ';' joins the trailing arguments.
        QTest::addColumn<QString>("read"); // callUuid number conference | variables | legs | arguments
        const QString u = QStringLiteral("4b1e6c0e-0d1f-4c8e-9a53-000000002002");
        // The single quotes around '5001' and around the hook are removed, and the hook keeps its
        // inner blanks. The number 2002 matches the user part of the first endpoint, and 5001, the
        // first argument after the endpoints, becomes the conference.
        QTest::newRow("subscriber with the loud-alarm leg")
            << "{originate_timeout=120,origination_caller_id_name='5001',origination_caller_id_number=5001}"
               "[api_hangup_hook='originate loopback/2002@127.0.0.1/answered 0',origination_uuid=" +
                   u +
                   "]user/2002@127.0.0.1,[leg_delay_start=30]loopback/2002@127.0.0.1/alarm 5001 XML "
                   "conference"
            << u +
                   " 2002 5001 | originate_timeout=120;origination_caller_id_name=5001;"
                   "origination_caller_id_number=5001 | [api_hangup_hook=originate "
                   "loopback/2002@127.0.0.1/answered "
                   "0;origination_uuid=" +
                   u +
                   "]user/2002@127.0.0.1,[leg_delay_start=30]loopback/2002@127.0.0.1/alarm | "
                   "5001;XML;conference";
        // When origination_callee_id_number is given, the number is taken from it
        // ("pstn:+79001234567") and not from the endpoint. The conference here is the argument
        // "0".
        QTest::newRow("number through the gateway")
            << "{originate_timeout=120,origination_caller_id_name='0',origination_caller_id_number=0,"
               "origination_callee_id_number=pstn:+79001234567}[origination_uuid=" +
                   u + "]loopback/+79001234567/pstn/XML 0 XML conference"
            << u +
                   " pstn:+79001234567 0 | originate_timeout=120;origination_caller_id_name=0;"
                   "origination_caller_id_number=0;origination_callee_id_number=pstn:+79001234567 | "
                   "[origination_uuid=" +
                   u + "]loopback/+79001234567/pstn/XML | 0;XML;conference";
        // '|' makes each endpoint its own group, rung in turn. Without braces or brackets the
        // variables are empty and each leg shows "[]". Three blanks in a row count as one
        // separator. With no origination_uuid, the expected text puts "?" where the identifier
        // goes.
        QTest::newRow("legs in turn, blanks in a row")
            << "user/2002@h|user/2003@h   5001"
            << "? 2002 5001 |  | []user/2002@h|[]user/2003@h | 5001";
        // A lone endpoint is too few arguments, so parsing fails.
        QTest::newRow("one argument") << "user/2002@127.0.0.1"
                                      << "usage";
        // Eight blank-separated arguments are too many, so parsing also fails here.
        QTest::newRow("eight arguments") << "user/2002@h 5001 XML conference a b c d"
                                         << "usage";
    }
    void originateReading()
    {
        QFETCH(QString, args);
        QFETCH(QString, read);
        FreeSwitchNetwork::Call call;
        // A failed parse is only acceptable for rows that expect the usage text.
        if (!FreeSwitchNetwork::parseOriginate(args, &call)) {
            QCOMPARE(QStringLiteral("usage"), read);
            return;
        }
        // Keeps the variables in the order parsing produced them, so the expected text checks that
        // order too.
        const auto variables = [](const QList<QPair<QString, QString>> &list) {
            QStringList out;
            for (const auto &v : list)
                out << v.first + '=' + v.second;
            return out.join(';');
        };
        QStringList groups;
        for (const auto &group : call.legs) {
            QStringList legs;
            for (const auto &leg : group)
                legs << '[' + variables(leg.variables) + ']' + leg.endpoint;
            groups << legs.join(',');
        }
        // An identifier that parses as a UUID, which is what the parser produced when none was
        // given, is shown as "?". Any other value is kept as it is, so a "?" row cannot pass by
        // accident.
        const QString uuid = QUuid::fromString(call.callUuid).isNull() ? call.callUuid : QStringLiteral("?");
        // Only rows that start with '?' use the masked form. All other rows compare the parsed
        // callUuid exactly.
        QCOMPARE(QStringList({(read.startsWith('?') ? uuid : call.callUuid) + ' ' + call.number + ' ' +
                                  call.conference,
                              variables(call.variables), groups.join('|'), call.arguments.join(';')})
                     .join(" | "),
                 read);
    }

    // An originate the server cannot read ends its job with the usage text.
    void malformedOriginate()
    {
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("pw"));
        QVERIFY(server.listen());
        FreeSwitchNetwork network(&server, QStringLiteral("127.0.0.1"));
        EventSocketClient esl;
        esl.setIntervalsForTesting(3600 * 1000, 3600 * 1000, 500);
        QSignalSpy jobs(&esl, &EventSocketClient::backgroundJob);
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("pw"));
        QTRY_VERIFY_WITH_TIMEOUT(esl.isAuthenticated(), 10000);
        // The originate carries only an endpoint, one argument, so the server cannot read it.
        esl.sendRequest(QStringLiteral("bgapi originate user/2002@127.0.0.1\n\n"));
        QVERIFY(jobs.wait(10000));
        // The job event is the first argument of the first backgroundJob emission.
        const EventSocketClient::Event job = jobs.first().first().value<EventSocketClient::Event>();
        // The job body must be exactly originateUsage(), read as Latin-1.
        QCOMPARE(job.value("_body"), QString::fromLatin1(FreeSwitchNetwork::originateUsage()));
        QCOMPARE(job.value("Job-Command"), QStringLiteral("originate"));
        // An unreadable originate must not leave a call waiting on the network.
        QVERIFY(network.pendingCalls().isEmpty());
    }

    void rudeRejection()
    {
        FreeSwitchStandIn server;
        // The rejection frame comes instead of the greeting. Its Content-Length of 24 counts
        // "Access Denied, go away." plus the line feed. The goodbye notice then follows and the
        // connection closes.
        server.setRejectConnections(true);
        QTcpSocket socket;
        QVERIFY(connectClient(server, socket));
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
        // add() returns the event, so calls can be chained. A QStringList value is written as a
        // JSON array.
        ev.add(QStringLiteral("Caller-Caller-ID-Name"), QStringLiteral("Диспетчер"))
            .add(QStringLiteral("Multi"), QStringList{"a", "b"});
        // A three-byte body gives "Content-Length":"3", a string and not a number, and is followed
        // by "_body", the last member.
        ev.body = "ok\n";
        const QByteArray json = server.eventJson(ev);
        // The subclass is written before Event-Name, and Core-UUID follows straight after them.
        QVERIFY(json.startsWith(
            "{\"Event-Subclass\":\"conference::maintenance\",\"Event-Name\":\"CUSTOM\",\"Core-UUID\":\""));
        QVERIFY(json.contains("\"Caller-Caller-ID-Name\":\"Диспетчер\",\"Multi\":[\"a\",\"b\"]"));
        QVERIFY(json.endsWith("\"Content-Length\":\"3\",\"_body\":\"ok\\n\"}"));
        // The frame carries Content-Length first, then Content-Type, then the JSON.
        const QByteArray frame = FreeSwitchStandIn::eventFrame(json);
        QCOMPARE(frame, "Content-Length: " + QByteArray::number(json.size()) +
                            "\nContent-Type: text/event-json\n\n" + json);
        // Each Cyrillic letter takes two bytes in UTF-8, so the byte count is larger than the
        // character count. That makes a frame length computed from characters fail the comparison
        // above.
        QVERIFY(json.size() > QString::fromUtf8(json).size()); // bytes, not characters
    }

    // A client the server drops is told goodbye after what was pending, then closed.
    void dismissedClient()
    {
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("pw"));
        QTcpSocket socket;
        QVERIFY(connectClient(server, socket));
        socket.write("auth pw\n\n");
        // The spy waits until the server has handled the auth, so its reply is already pending
        // when the client is dismissed.
        QSignalSpy commands(&server, &FreeSwitchStandIn::commandReceived);
        QVERIFY(commands.wait(20000));
        server.dismissClients();
        // The pending reply must come out before the goodbye notice, and the connection must then
        // close.
        QCOMPARE(readAll(socket, INT_MAX), greeting + reply("+OK accepted") + goodbye);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    // A frozen server answers, greets and accepts nothing; thawed, it answers what waited, in order,
    // and greets the client that connected meanwhile.
    void frozenAndThawed()
    {
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("pw"));
        QTcpSocket first;
        QVERIFY(connectClient(server, first));
        const QByteArray signedIn = greeting + reply("+OK accepted");
        first.write("auth pw\n\n");
        // Login has to finish before the freeze, or the greeting and auth reply would get mixed up
        // with what the freeze holds back.
        QCOMPARE(readAll(first, signedIn.size()), signedIn);

        server.freeze();
        first.write("api version\n\n");
        QTcpSocket second;
        // This connection is made while the server is frozen, so it is never accepted during the
        // freeze.
        second.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(second.waitForConnected(20000)); // the system completes the connection
        QTest::qWait(300);                     // nothing comes of either meanwhile
        // The first client's request gets no answer and the second client gets no greeting while
        // the server is frozen.
        QCOMPARE(first.bytesAvailable() + second.bytesAvailable(), qint64(0));
        // The second connection has not been accepted, so only the first one counts.
        QCOMPARE(server.connectionCount(), 1);

        // Thawing answers the held request, then greets and accepts the connection that waited.
        server.thaw();
        const QByteArray version = "Content-Type: api/response\nContent-Length: 58\n\n"
                                   "FreeSWITCH Version 1.10.12-release~64bit (-release 64bit)\n";
        QCOMPARE(readAll(first, version.size()), version);
        QCOMPARE(readAll(second, greeting.size()), greeting);
        QCOMPARE(server.connectionCount(), 2);
    }

    // A client silent for the first-command time is told goodbye and closed.
    void firstCommandTimeout()
    {
        FreeSwitchStandIn server;
        // After 200 ms without a command, the client is sent the goodbye notice.
        server.setFirstCommandTimeout(200);
        QTcpSocket socket;
        QVERIFY(connectClient(server, socket));
        // Waiting for the close shows that the goodbye comes straight after the greeting, with no
        // reply in between.
        QCOMPARE(readAll(socket, INT_MAX), greeting + goodbye);
    }

    // The network's member commands answer with the conference module's and mod_commands' texts,
    // and the events the server fires follow the reply: muting also stops talking, a kick is
    // followed by the member leaving, a hung-up call ends its originate job or its membership.
    void memberCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reply");
        // For conference events, each entry is "Action Member-ID Speak Talking". For a background
        // job it is "job " followed by the job body.
        QTest::addColumn<QStringList>("events"); // Action and the member's Speak/Talking, or the job body
        // memberCommands gives this identifier to member 10 through addMember. `placed` is the
        // call it sends with bgapi originate, which is still pending.
        const QString member = QStringLiteral("4b1e6c0e-0d1f-4c8e-9a53-000000002005");
        const QString placed = QStringLiteral("4b1e6c0e-0d1f-4c8e-9a53-000000002006");
        // Member 10 starts out talking. After mute it shows Speak false and also Talking false.
        QTest::newRow("mute") << "conference 5001 mute 10"
                              << "+OK mute 10\n"
                              << QStringList{"mute-member 10 false false"};
        // Member 11 starts out muted. Unmute restores Speak, and Talking stays false.
        QTest::newRow("unmute") << "conference 5001 unmute 11"
                                << "+OK unmute 11\n"
                                << QStringList{"unmute-member 11 true false"};
        // A kick is followed by del-member for the same member, so two events arrive in this
        // order.
        QTest::newRow("kick") << "conference 5001 kick 10"
                              << "+OK kicked 10\n"
                              << QStringList{"kick-member 10 true true", "del-member 10 true true"};
        // The member moves under a new member id; the conference it goes to is made for it.
        QTest::newRow("transfer") << "conference 5001 transfer 0 10"
                                  << "+OK Member '10' sent to conference 0.\n"
                                  << QStringList{"transfer 10 true true", "del-member 10 true true",
                                                 "conference-create   ", "add-member 12 true false"};
        // A failed command must fire no events at all.
        QTest::newRow("transfer of no such member") << "conference 5001 transfer 0 99"
                                                    << "-ERR No Member 99 in conference 5001.\n"
                                                    << QStringList{};
        QTest::newRow("no such member") << "conference 5001 mute 99"
                                        << "-ERR Non-Existant ID 99\n"
                                        << QStringList{};
        QTest::newRow("no such conference") << "conference 7001 kick 10"
                                            << "-ERR Conference 7001 not found\n"
                                            << QStringList{};
        // Hanging up a member's channel ends its membership with del-member.
        QTest::newRow("hang up a member") << "uuid_kill " + member << "+OK\n"
                                          << QStringList{"del-member 10 true true"};
        // Hanging up a call that is still pending fires no conference event. It ends the originate
        // job with "-ERR NORMAL_CLEARING".
        QTest::newRow("hang up a call being placed") << "uuid_kill " + placed << "+OK\n"
                                                     << QStringList{"job -ERR NORMAL_CLEARING\n"};
        // A given cause does not change the event, which is the same as for a plain hang-up.
        QTest::newRow("hang up with a cause") << "uuid_kill " + member + " USER_BUSY"
                                              << "+OK\n"
                                              << QStringList{"del-member 10 true true"};
        // This identifier differs from `placed` only in its last character (7 instead of 6), so it
        // is well formed but not in use.
        QTest::newRow("no such channel") << "uuid_kill " + placed.left(35) + "7"
                                         << "-ERR No such channel!\n"
                                         << QStringList{};
        QTest::newRow("no channel named") << "uuid_kill"
                                          << "-USAGE: <uuid> [cause]\n"
                                          << QStringList{};
    }
    void memberCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, reply);
        QFETCH(QStringList, events);
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("pw"));
        QVERIFY(server.listen());
        FreeSwitchNetwork network(&server, QStringLiteral("127.0.0.1"));
        // Header shuffling is turned off on the network for this test.
        network.setShuffleHeaders(false);
        // addMember gives member IDs in order from 10, so this member is 10 and the next one is
        // 11, as the inline comments say.
        network.addMember("5001", "2005", "4b1e6c0e-0d1f-4c8e-9a53-000000002005"); // 10, talking
        network.conference("5001").members.last().talking = true;
        network.addMember("5001", "2007"); // 11, muted
        network.conference("5001").members.last().canSpeak = false;

        EventSocketClient esl;
        esl.setIntervalsForTesting(3600 * 1000, 3600 * 1000, 500);
        QStringList seen;
        // Every conference event is reduced to the four fields the rows compare, in the order they
        // arrive.
        connect(&esl, &EventSocketClient::conferenceEvent, this, [&](const EventSocketClient::Event &e) {
            seen << e.value("Action") + " " + e.value("Member-ID") + " " + e.value("Speak") + " " +
                        e.value("Talking");
        });
        connect(&esl, &EventSocketClient::backgroundJob, this,
                [&](const EventSocketClient::Event &e) { seen << "job " + e.value("_body"); });
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("pw"));
        QTRY_VERIFY_WITH_TIMEOUT(esl.isAuthenticated(), 10000);
        ReplyRecorder recorder;
        esl.sendRequest(QStringLiteral("bgapi originate {origination_uuid=4b1e6c0e-0d1f-4c8e-9a53-"
                                       "000000002006}user/2006@127.0.0.1 5001 XML conference\n\n"),
                        &recorder, "reply", 0);
        // The placed call has to be pending before the command runs, or the rows that hang it up
        // would find no channel.
        QTRY_COMPARE_WITH_TIMEOUT(network.pendingCalls().size(), 1, 10000);

        esl.sendRequest("api " + command + "\n\n", &recorder, "reply", 1);
        // Everything the command set off has arrived once a later request is answered.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), 2, 10000);
        // The server answers in order. Once this reply has arrived, every event the command set
        // off has been delivered ahead of it.
        esl.sendRequest(QStringLiteral("api version\n\n"), &recorder, "reply", 2);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), 3, 10000);
        // Index 1 is the command's reply. Index 0 belongs to the originate and index 2 to
        // "version".
        QCOMPARE(recorder.texts().at(1), reply);
        QCOMPARE(seen, events);
    }

    // A leg rung after a delay has its channel under its own identifier from the start. It starts
    // when the delay has passed, or at once when the subscriber's leg is hung up while it waits;
    // hung up itself first, it never starts, and the call ends with the subscriber's leg.
    void delayedLegs_data()
    {
        // "kill" hangs up the subscriber's leg (call) or the delayed leg (alarm). "pass" moves the
        // network's clock forward, and "answer" answers the subscriber's leg.
        QTest::addColumn<QStringList>("steps"); // kill <leg> (call, alarm), pass <seconds>, answer
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<bool>("alarmStarted");
        QTest::addColumn<QString>("job"); // the job's result, empty while the call goes on
        // The request sets leg_delay_start=30. After 29 seconds and then 1 more, the total reaches
        // 30 and the delayed leg starts.
        QTest::newRow("delay passes") << QStringList{"pass 29", "pass 1"} << QStringList{} << true << "";
        // Twenty-nine seconds fall short of the delay, so nothing starts and the call goes on.
        QTest::newRow("delay not yet passed") << QStringList{"pass 29"} << QStringList{} << false << "";
        // Hanging up the subscriber's leg starts the waiting leg at once, and the call goes on
        // with it, so no job result is produced.
        QTest::newRow("subscriber's leg hung up alone")
            << QStringList{"kill call"} << QStringList{"+OK\n"} << true << "";
        // The delayed leg is hung up before it starts and never starts. The subscriber's leg then
        // ends the call, and passing the delay afterwards changes nothing.
        QTest::newRow("alarm leg first, then the subscriber's")
            << QStringList{"kill alarm", "kill call", "pass 30"} << QStringList{"+OK\n", "+OK\n"} << false
            << "-ERR NORMAL_CLEARING\n";
        QTest::newRow("both legs, the alarm leg started")
            << QStringList{"pass 30", "kill alarm", "kill call"} << QStringList{"+OK\n", "+OK\n"} << true
            << "-ERR NORMAL_CLEARING\n";
        // The second hang-up finds no channel, because the first one already removed it.
        QTest::newRow("the alarm leg twice")
            << QStringList{"kill alarm", "kill alarm"} << QStringList{"+OK\n", "-ERR No such channel!\n"}
            << false << "";
        // An answered call ends the job with "+OK" and the call's identifier. The delayed leg
        // never starts, even after its delay passes.
        QTest::newRow("answered in time") << QStringList{"answer", "pass 30"} << QStringList{} << false
                                          << "+OK 4b1e6c0e-0d1f-4c8e-9a53-000000002006\n";
    }
    void delayedLegs()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, replies);
        QFETCH(bool, alarmStarted);
        QFETCH(QString, job);
        FreeSwitchStandIn server;
        QVERIFY(server.listen());
        FreeSwitchNetwork network(&server, QStringLiteral("127.0.0.1"));
        EventSocketClient esl;
        esl.setIntervalsForTesting(3600 * 1000, 3600 * 1000, 500);
        QStringList jobs;
        connect(&esl, &EventSocketClient::backgroundJob, this,
                [&](const EventSocketClient::Event &e) { jobs << e.value("_body"); });
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), server.password());
        QTRY_VERIFY_WITH_TIMEOUT(esl.isAuthenticated(), 10000);
        const QString call = QStringLiteral("4b1e6c0e-0d1f-4c8e-9a53-000000002006");
        // The delayed leg's own origination_uuid lets startedDelayedLegs() be compared against a
        // fixed identifier.
        const QString alarm = QStringLiteral("6f1c2a9e-4b7d-5e21-9c3a-000000002006");
        ReplyRecorder recorder;
        esl.sendRequest(QStringLiteral("bgapi originate {originate_timeout=120}[origination_uuid=%1]user/"
                                       "2006@127.0.0.1,[leg_delay_start=30,origination_uuid=%2]loopback/"
                                       "2006@127.0.0.1/alarm 5001 XML conference\n\n")
                            .arg(call, alarm),
                        &recorder, "reply", 0);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), 1, 10000);
        QCOMPARE(network.pendingCalls().size(), 1);
        // The originate's reply is cleared so that the kills' replies start at index 0.
        recorder.replies.clear();
        for (const QString &step : steps) {
            // This is everything after the first blank, for example "29" from "pass 29" or "alarm"
            // from "kill alarm".
            const QString arg = step.section(' ', 1);
            if (step.startsWith("kill")) {
                const int answered = recorder.replies.size();
                esl.sendRequest("api uuid_kill " + (arg == "call" ? call : alarm) + "\n\n", &recorder,
                                "reply", 1);
                // Each kill waits for its own reply before the next step, so steps happen in the
                // order of the row.
                QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), answered + 1, 10000);
            } else if (step.startsWith("pass"))
                network.passTime(arg.toInt());
            else
                network.answer(call);
        }
        // Once "version" is answered, every event the steps set off has already arrived.
        esl.sendRequest(QStringLiteral("api version\n\n"), &recorder, "reply", 2);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), replies.size() + 1, 10000);
        // Only the kills' replies are compared. The last reply belongs to "version".
        QCOMPARE(recorder.texts().mid(0, replies.size()), replies);
        QCOMPARE(network.startedDelayedLegs(),
                 alarmStarted ? QStringList{alarm + " loopback/2006@127.0.0.1/alarm"} : QStringList());
        QCOMPARE(jobs, job.isEmpty() ? QStringList() : QStringList{job});
        // The call stays pending exactly as long as its job has produced no result.
        QCOMPARE(network.pendingCalls().size(), job.isEmpty() ? 1 : 0);
    }

    // The conference player answers as the conference module does, and its events follow the reply: a
    // file that cannot be opened is announced with an error, a stopped or finished file with
    // play-file-done and how much of it played; pausing and seeking need a file that plays.
    void playerCommands_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("replies");
        // An empty value means the events are collected until a later request is answered.
        // "finish" means the test ends the playback itself.
        QTest::addColumn<QString>("until");      // "": a later request answered; "finish": ended by the test
        QTest::addColumn<QStringList>("events"); // Action File, then Error or seconds/milliseconds/samples
        // At 8 kHz, 600000 ms is 4800000 samples, which is what the finished row expects.
        const QString a = QStringLiteral("conference 5001 play /rec/a.wav"); // 10 min at 8 kHz
        // At 16 kHz, 300 ms is 4800 samples, and 300 ms is 0 whole seconds.
        const QString b = QStringLiteral("conference 5001 play /rec/b.wav"); // 300 ms at 16 kHz
        const QString playing = QStringLiteral("+OK (play) Playing file /rec/%1.wav\n");
        QTest::newRow("play") << QStringList{a} << QStringList{playing.arg("a")} << ""
                              << QStringList{"play-file /rec/a.wav"};
        QTest::newRow("no such file") << QStringList{"conference 5001 play /rec/x.wav"}
                                      << QStringList{"-ERR (play) File: /rec/x.wav not found.\n"} << ""
                                      << QStringList{"play-file /rec/x.wav File could not be played"};
        QTest::newRow("no such conference")
            << QStringList{"conference 7001 play /rec/a.wav"}
            << QStringList{"-ERR Conference 7001 not found\n"} << "" << QStringList{};
        // "stop" stops the playing file and reports how much of it played.
        QTest::newRow("stop") << QStringList{a, "conference 5001 stop"}
                              << QStringList{playing.arg("a"), "+OK Stopped 1 files.\n"} << ""
                              << QStringList{"play-file /rec/a.wav", "play-file-done /rec/a.wav */*/*"};
        // The second file waits behind the first and never plays, so it reports 0/0/0. The count
        // in the reply covers both files.
        QTest::newRow("stop a file and the one after it")
            << QStringList{a, b, "conference 5001 stop"}
            << QStringList{playing.arg("a"), playing.arg("b"), "+OK Stopped 2 files.\n"} << ""
            << QStringList{"play-file /rec/a.wav", "play-file /rec/b.wav", "play-file-done /rec/a.wav */*/*",
                           "play-file-done /rec/b.wav 0/0/0"};
        QTest::newRow("stop with nothing playing")
            << QStringList{"conference 5001 stop"} << QStringList{"+OK Stopped 0 files.\n"} << ""
            << QStringList{};
        QTest::newRow("pause and resume")
            << QStringList{a, "conference 5001 pause_play", "conference 5001 pause_play"}
            << QStringList{playing.arg("a"), "+OK Pause\n", "+OK Resume\n"} << ""
            << QStringList{"play-file /rec/a.wav"};
        // Pausing with nothing playing gets "-ERR no reply\n", just like an empty api answer.
        QTest::newRow("pause with nothing playing") << QStringList{"conference 5001 pause_play"}
                                                    << QStringList{"-ERR no reply\n"} << "" << QStringList{};
        // The seek argument is in milliseconds, and the reply gives samples: 300000 ms × 8
        // samples/ms = 2400000.
        QTest::newRow("seek: samples at 8 kHz")
            << QStringList{a, "conference 5001 file_seek 300000"}
            << QStringList{playing.arg("a"), "+OK seek to position 2400000\n"} << ""
            << QStringList{"play-file /rec/a.wav"};
        QTest::newRow("seek with nothing playing") << QStringList{"conference 5001 file_seek 5"}
                                                   << QStringList{"-ERR no reply\n"} << "" << QStringList{};
        QTest::newRow("finished by the test")
            << QStringList{a} << QStringList{playing.arg("a")} << "finish"
            << QStringList{"play-file /rec/a.wav", "play-file-done /rec/a.wav 600/600000/4800000"};
        // At 16 kHz, 100 ms is 1600 samples. The 300 ms file then plays to its end, and the event
        // reports the full length, 0/300/4800.
        QTest::newRow("a file ends when it has played")
            << QStringList{b, "conference 5001 file_seek 100"}
            << QStringList{playing.arg("b"), "+OK seek to position 1600\n"} << ""
            << QStringList{"play-file /rec/b.wav", "play-file-done /rec/b.wav 0/300/4800"};
    }
    void playerCommands()
    {
        QFETCH(QStringList, commands);
        QFETCH(QStringList, replies);
        QFETCH(QString, until);
        QFETCH(QStringList, events);
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("pw"));
        QVERIFY(server.listen());
        FreeSwitchNetwork network(&server, QStringLiteral("127.0.0.1"));
        network.addMember("5001", "2005");
        // No rate is given here, so the file plays at 8 kHz, as the ×8 check below assumes.
        network.addSoundFile(QStringLiteral("/rec/a.wav"), 600000);
        network.addSoundFile(QStringLiteral("/rec/b.wav"), 300, 16000);

        EventSocketClient esl;
        esl.setIntervalsForTesting(3600 * 1000, 3600 * 1000, 500);
        QStringList seen;
        connect(&esl, &EventSocketClient::conferenceEvent, this, [&](const EventSocketClient::Event &e) {
            QString text = e.value("Action") + " " + e.value("File");
            if (e.contains("Error"))
                text += " " + e.value("Error");
            if (e.contains("samples"))
                text += " " + e.value("seconds") + "/" + e.value("milliseconds") + "/" + e.value("samples");
            // Every player event has to name the conference and carry Async "false".
            QCOMPARE(e.value("Conference-Name"), QStringLiteral("5001"));
            QCOMPARE(e.value("Async"), QStringLiteral("false"));
            seen << text;
        });
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("pw"));
        QTRY_VERIFY_WITH_TIMEOUT(esl.isAuthenticated(), 10000);
        ReplyRecorder recorder;
        // Each command waits for its reply before the next is sent, so replies and events keep the
        // row's order.
        for (const QString &command : commands) {
            const int before = recorder.replies.size();
            esl.sendRequest("api " + command + "\n\n", &recorder, "reply", 0);
            QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), before + 1, 10000);
        }
        QCOMPARE(recorder.texts(), replies);
        // The test ends the playback only after every reply has arrived, so play-file comes before
        // play-file-done.
        if (until == QLatin1String("finish"))
            network.finishPlayback(QStringLiteral("5001"));
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), events.size(), 20000);
        // Nothing more follows once a later request is answered.
        esl.sendRequest(QStringLiteral("api version\n\n"), &recorder, "reply", 1);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), replies.size() + 1, 10000);
        // A file cut short tells how much of it played, in samples at its rate (8 kHz here).
        for (int i = 0; i < seen.size() && i < events.size(); ++i) {
            // Only entries with an unknown stop time are checked this way. All other entries must
            // match exactly.
            if (!events.at(i).endsWith(QLatin1String(" */*/*")))
                continue;
            // For example, "play-file-done /rec/a.wav 1/1234/9872" gives ["1","1234","9872"]:
            // 1234/1000 = 1 second, and 1234 × 8 = 9872 samples.
            const QStringList played = seen.at(i).section(QLatin1Char(' '), -1).split(QLatin1Char('/'));
            QCOMPARE(played.size(), 3);
            QCOMPARE(played.at(0).toLongLong(), played.at(1).toLongLong() / 1000);
            QCOMPARE(played.at(2).toLongLong(), played.at(1).toLongLong() * 8);
            seen[i] = seen.at(i).section(QLatin1Char(' '), 0, -2) + QStringLiteral(" */*/*");
        }
        QCOMPARE(seen, events);
        // What still plays: the first file of the last play that neither ended nor failed.
        const QStringList started = events.filter(QRegularExpression("^play-file /rec/[ab].wav$"));
        const QStringList ended = events.filter(QStringLiteral("play-file-done"));
        // Files end in the order they started. With 2 started and 1 ended, started[1] should still
        // be playing, and with equal counts nothing is.
        QCOMPARE(network.playingFile(QStringLiteral("5001")),
                 started.size() > ended.size() ? started.at(ended.size()).section(' ', 1) : QString());
    }

    // The key-value store and the directory reload answer with mod_db's and mod_commands' texts: "+OK"
    // without a line feed or "!err!", and "+OK [<message>]\n" with RELOADXML only after a success.
    void keyValueAndReload_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reply");
        // This is the value dbValue("alarms", "alice") gives afterwards. An empty string means the
        // key is gone.
        QTest::addColumn<QString>("stored"); // the key "alarms/alice" afterwards
        // This is the number of `connected` emissions after login, which comes to one per
        // successful reload.
        QTest::addColumn<int>("reloads");
        // keyValueAndReload stores this value before each row. Rows that fail expect it unchanged.
        const QString before = QStringLiteral("10.0.0.1 .1.3.6.1.4.1.47716.1.1.0");
        // Everything after the key becomes the value, including its blank.
        QTest::newRow("insert") << "db insert/alarms/alice/10.0.0.5 .1.3.6.1.4.1.47716.9999.4.3.7.0"
                                << "+OK"
                                << "10.0.0.5 .1.3.6.1.4.1.47716.9999.4.3.7.0" << 0;
        // The quotes are removed from the key, so 'ali'ce is stored as alice, and "\/" in the
        // value becomes "/".
        QTest::newRow("insert: quotes and escapes") << "db insert/alarms/'ali'ce/a\\/b"
                                                    << "+OK"
                                                    << "a/b" << 0;
        // An insert with no value part is refused, and the stored value stays as it was.
        QTest::newRow("insert without a value") << "db insert/alarms/alice"
                                                << "!err!" << before << 0;
        QTest::newRow("delete") << "db delete/alarms/alice"
                                << "+OK"
                                << "" << 0;
        QTest::newRow("no verb") << "db"
                                 << "!err!" << before << 0;
        QTest::newRow("unknown verb") << "db update/alarms/alice/x"
                                      << "!err!" << before << 0;
        QTest::newRow("reload") << "reloadxml"
                                << "+OK [Success]\n"
                                << before << 1;
        // The failure message goes inside the brackets. No reload follows, so `connected` is not
        // emitted.
        QTest::newRow("reload kept the old directory") << "reloadxml fail"
                                                       << "+OK [Error on line 3]\n"
                                                       << before << 0;
    }
    void keyValueAndReload()
    {
        QFETCH(QString, command);
        QFETCH(QString, reply);
        QFETCH(QString, stored);
        QFETCH(int, reloads);
        FreeSwitchStandIn server;
        QVERIFY(server.listen());
        FreeSwitchNetwork network(&server, QStringLiteral("127.0.0.1"));
        network.keyValueStore().insert("alarms/alice", "10.0.0.1 .1.3.6.1.4.1.47716.1.1.0");
        // "reloadxml fail" is not sent as it stands. It arms a failure for the next reload, and
        // then a plain "reloadxml" is sent.
        if (command == QLatin1String("reloadxml fail")) {
            network.failNextReload("Error on line 3");
            command = QStringLiteral("reloadxml");
        }
        EventSocketClient esl;
        esl.setIntervalsForTesting(3600 * 1000, 3600 * 1000, 500);
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), server.password());
        QTRY_VERIFY_WITH_TIMEOUT(esl.isAuthenticated(), 10000);
        // The spy is created after authentication, so only emissions caused by the command are
        // counted.
        QSignalSpy announced(&esl, &EventSocketClient::connected);
        ReplyRecorder recorder;
        esl.sendRequest("api " + command + "\n\n", &recorder, "reply", 0);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), 1, 10000);
        // An event fired after the reply has arrived once a later request is answered.
        esl.sendRequest(QStringLiteral("api version\n\n"), &recorder, "reply", 1);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), 2, 10000);
        QCOMPARE(recorder.texts().at(0), reply);
        QCOMPARE(network.dbValue("alarms", "alice"), stored);
        QCOMPARE(announced.size(), reloads);
    }

    // Split writes, delayed replies, a background handler and a live call do not change what a
    // client sees; a scripted pause and close end the exchange where the script says.
    void faultsAndHooks()
    {
        FreeSwitchStandIn server;
        server.setPassword(QStringLiteral("pw"));
        QVERIFY(server.listen());
        // Frames are written in separate pieces, so the client has to put them back together
        // before parsing.
        server.setWriteSplit(5, 1);
        // Replies come late, so two requests are in flight at once and the tags 1 and 2 have to
        // match replies in order.
        server.setReplyDelay(30);
        // The handler answers the job with "-ERR NO_ANSWER\n" instead of placing a call.
        server.setBackgroundHandler(
            QStringLiteral("originate"), [&server](const QString &job, const QString &args) {
                server.pushBackgroundJob(job, QStringLiteral("originate"), args, "-ERR NO_ANSWER\n");
            });
        // sendevent with unique-id "call-1" is delivered to this call.
        server.addLiveCall(QStringLiteral("call-1"));
        EventSocketClient esl;
        esl.setIntervalsForTesting(3600 * 1000, 3600 * 1000, 500);
        QSignalSpy jobs(&esl, &EventSocketClient::backgroundJob);
        QSignalSpy events(&esl, &EventSocketClient::event);
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("pw"));
        ReplyRecorder recorder;
        QTRY_VERIFY(esl.isAuthenticated());
        esl.sendRequest(QStringLiteral("bgapi originate user/1000 &park\n\n"), &recorder, "reply", 1);
        esl.sendRequest(
            QStringLiteral("sendevent CUSTOM\nunique-id: call-1\nEvent-Subclass: alert::notify\n\n"),
            &recorder, "reply", 2);
        QVERIFY(jobs.wait(5000));
        QCOMPARE(jobs.first().first().value<EventSocketClient::Event>().value("_body"),
                 QStringLiteral("-ERR NO_ANSWER\n"));
        QTRY_COMPARE(recorder.replies.size(), 2);
        // The bgapi reply carries the job's identifier in its text.
        QVERIFY(recorder.texts().at(0).startsWith(QLatin1String("+OK Job-UUID: ")));
        QVERIFY(recorder.texts().at(1).startsWith(QLatin1String("+OK ")));
        QCOMPARE(events.size(), 1); // the event went into the call, not to the listeners
        // Exactly one sendevent reached a call.
        QCOMPARE(server.eventsSentToCalls().size(), 1);

        QSignalSpy disconnected(&esl, &EventSocketClient::disconnected);
        QSignalSpy closed(&server, &FreeSwitchStandIn::clientDisconnected);
        // Write splitting is set to 0 before the scripted exchange.
        server.setWriteSplit(0);
        // The next connection follows this script step by step: greeting, the expected auth line,
        // a 100 ms pause, the -ERR reply, then the close.
        server.addScript(FreeSwitchStandIn::Script()
                             .send(FreeSwitchStandIn::greeting())
                             .expect("auth other\n\n")
                             .wait(100)
                             .send(FreeSwitchStandIn::commandReply(QStringLiteral("-ERR invalid")))
                             .close());
        // Connecting again while already connected first closes the current connection. That
        // produces the first `disconnected` with "reconnect requested".
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("other"));
        QVERIFY(disconnected.wait(5000));
        QCOMPARE(disconnected.first().first().toString(), QStringLiteral("reconnect requested"));
        QVERIFY(disconnected.wait(5000));
        // The second `disconnected` comes from the scripted -ERR and close, and carries the
        // client's text for a failed authentication.
        QCOMPARE(disconnected.last().first().toString(), QStringLiteral("Ошибка аутентификации"));
        // An empty list shows that the client sent exactly the auth line the script expected.
        QCOMPARE(server.scriptFailures(), QStringList());
    }
};

// The sockets and timers run on a QCoreApplication event loop, and no GUI is needed.
QTEST_GUILESS_MAIN(tst_eslstandin)
#include "tst_eslstandin.moc"
