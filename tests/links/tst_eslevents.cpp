// SPDX-License-Identifier: GPL-3.0-or-later
// JSON events: decoding, routing to the client's signals, the delayed reload after the SIP module
// loads, and the commands that make the server fire events (bgapi, sendevent).
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchStandIn.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

const QString password = QStringLiteral("ClueCon-events");

// Records the client's event signals (and connected) in emission order.
struct SignalLog
{
    // Each name is pushed in emission order, "connected" included, so tests can check which routed
    // signal follows event() and in what order.
    QStringList names;
    // Only the Event-carrying signals append here, so this list is shorter than names whenever
    // connected fired, and the indexes of the two lists need not line up.
    QList<EventSocketClient::Event> events;
    explicit SignalLog(EventSocketClient *esl)
    {
        // The generic lambda takes any of the five pointer-to-member signals, so they all share
        // one recording handler; name points at a string literal, which stays valid for the whole
        // program.
        const auto on = [this, esl](auto signal, const char *name) {
            QObject::connect(esl, signal, esl, [this, name](const EventSocketClient::Event &e) {
                names << QString::fromLatin1(name);
                events << e;
            });
        };
        on(&EventSocketClient::event, "event");
        on(&EventSocketClient::presence, "presence");
        on(&EventSocketClient::backgroundJob, "backgroundJob");
        on(&EventSocketClient::registeredEvent, "registeredEvent");
        on(&EventSocketClient::conferenceEvent, "conferenceEvent");
        QObject::connect(esl, &EventSocketClient::connected, esl,
                         [this] { names << QStringLiteral("connected"); });
    }
    // Called from init(), so each test function and each data row starts from an empty log.
    void clear()
    {
        names.clear();
        events.clear();
    }
};

// The Cyrillic and "№" value checks that non-ASCII text survives the JSON encoding and decoding
// unchanged; routing compares it on every recorded event.
FreeSwitchStandIn::Event makeEvent(const QString &name, const QString &subclass)
{
    FreeSwitchStandIn::Event ev;
    ev.name = name;
    ev.subclass = subclass;
    ev.add(QStringLiteral("Probe"), QStringLiteral("Звонок №1"));
    return ev;
}

} // namespace

// One client connects once in initTestCase and is shared by every test function except decoding,
// which feeds bytes to a client of its own.
class tst_eslevents : public QObject
{
    Q_OBJECT

    FreeSwitchStandIn server;
    EventSocketClient esl;
    // Created in initTestCase once esl exists, and deleted in cleanupTestCase.
    SignalLog *log = nullptr;

    bool roundTrip()
    {
        ReplyRecorder sync;
        esl.sendRequest(QStringLiteral("api version\n\n"), &sync, "reply", QVariant());
        return waitUntil([&] { return !sync.replies.isEmpty(); });
    }

private slots:
    void initTestCase()
    {
        server.setPassword(password);
        QVERIFY(server.listen());
        // The echo handler returns its arguments as the reply body; backgroundJob relies on this
        // to predict the job's output.
        server.setApiHandler(QStringLiteral("echo"), [](const QString &args) { return args.toUtf8(); });
        // The third value is the reload delay that sipModuleReload raises to 3000 ms and then
        // restores to this 500.
        esl.setIntervalsForTesting(3600 * 1000, 300, 500);
        log = new SignalLog(&esl);
        // The spy is made before connectToServer so that a quick connected() cannot be missed.
        QSignalSpy connected(&esl, &EventSocketClient::connected);
        esl.connectToServer(QStringLiteral("127.0.0.1"), server.port(), password);
        QVERIFY(connected.wait(5000));
        // Makes sure the sign-in and subscription exchange is over before any test pushes events.
        QVERIFY(roundTrip());
    }
    void cleanupTestCase() { delete log; }
    void init() { log->clear(); }

    // Each event reaches `event` first, then at most one routed signal.
    void routing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subclass");
        QTest::addColumn<bool>("subscribed"); // whether the server passes it to this client at all
        QTest::addColumn<QStringList>("emitted");
        const QStringList onlyEvent{"event"};
        QTest::newRow("presence") << "PRESENCE_IN"
                                  << "" << true << QStringList{"event", "presence"};
        QTest::newRow("background job") << "BACKGROUND_JOB"
                                        << "" << true << QStringList{"event", "backgroundJob"};
        // After a RELOADXML event the client is expected to emit connected(); only the event()
        // call adds to log->events, so the check loop below sees one entry.
        QTest::newRow("reload xml") << "RELOADXML"
                                    << "" << true << QStringList{"event", "connected"};
        // The three registration subclasses are all routed to registeredEvent.
        for (const char *sub : {"sofia::register", "sofia::unregister", "sofia::expire"})
            QTest::newRow(sub) << "CUSTOM" << sub << true << QStringList{"event", "registeredEvent"};
        for (const char *sub : {"conference::maintenance", "alert::notify"})
            QTest::newRow(sub) << "CUSTOM" << sub << true << QStringList{"event", "conferenceEvent"};
        // Not in the client's subscription, so it is written raw; the client still emits event()
        // but routes it nowhere.
        QTest::newRow("other subclass") << "CUSTOM"
                                        << "sofia::gateway_state" << false << onlyEvent;
        QTest::newRow("custom without subclass") << "CUSTOM"
                                                 << "" << true << onlyEvent;
        // A module load other than the SIP one emits only event(); sipModuleReload covers the
        // mod_sofia case.
        QTest::newRow("other module loaded") << "MODULE_LOAD"
                                             << "" << true << onlyEvent;
        // An unknown name is written raw because no subscription covers it, and the client logs a
        // warning for it.
        QTest::newRow("unknown name") << "HEARTBEAT"
                                      << "" << false << onlyEvent;
    }
    void routing()
    {
        QFETCH(QString, name);
        QFETCH(QString, subclass);
        QFETCH(bool, subscribed);
        QFETCH(QStringList, emitted);
        FreeSwitchStandIn::Event ev = makeEvent(name, subclass);
        // Names a module other than mod_sofia, so no delayed connected() follows this row.
        if (name == QLatin1String("MODULE_LOAD"))
            ev.add(QStringLiteral("key"), QStringLiteral("mod_conference"));
        // ignoreMessage both silences the warning and requires it: if the text is not printed
        // before the function ends, the row fails.
        if (name == QLatin1String("HEARTBEAT"))
            QTest::ignoreMessage(QtWarningMsg, "ESL2: unknown event name: HEARTBEAT");
        if (subscribed)
            server.pushEvent(ev);
        else
            server.writeRaw(FreeSwitchStandIn::eventFrame(server.eventJson(ev)));
        // Waits until the pushed event has been read and handled before log is checked.
        QVERIFY(roundTrip());
        QCOMPARE(log->names, emitted);
        // Each recorded entry is the same event seen through a different signal, so all of them
        // must carry the same headers.
        for (const EventSocketClient::Event &e : qAsConst(log->events)) {
            QCOMPARE(e.value("Event-Name"), name);
            QCOMPARE(e.value("Probe"), QStringLiteral("Звонок №1"));
            QCOMPARE(e.value("Event-Subclass"), subclass);
        }
    }

    // What a JSON body becomes: string members only; anything but an object is dropped.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<QVariantMap>("entries"); // of the emitted event, exactly
        // Wraps a body in a text/event-json frame with its Content-Length.
        const auto json = [](const QByteArray &body) { return FreeSwitchStandIn::eventFrame(body); };
        const QString nonString = QStringLiteral("ESL2: non-string value in JSON object is not supported");
        const QString invalid = QStringLiteral("ESL2: JSON event received is not a valid JSON object");
        // The numeric member is dropped with one warning; the string members are kept and routing
        // still takes place.
        QTest::newRow("numeric member") << json(R"({"Event-Name":"PRESENCE_IN","n":5,"from":"1000@x"})")
                                        << QStringList{nonString} << QStringList{"event", "presence"}
                                        << QVariantMap{{"Event-Name", "PRESENCE_IN"}, {"from", "1000@x"}};
        // One warning for each of the four members. The array [1] warns because its item is not a
        // string, unlike the string arrays in the next row.
        QTest::newRow("every non-string kind")
            << json(R"({"Event-Name":"BACKGROUND_JOB","a":[1],"b":{},"c":null,"d":true})")
            << QStringList{nonString, nonString, nonString, nonString}
            << QStringList{"event", "backgroundJob"} << QVariantMap{{"Event-Name", "BACKGROUND_JOB"}};
        // A hang-up's presence event as the server writes it: a header with several values is an array,
        // read as the server's own text form of such a header, without a warning.
        QTest::newRow("header with several values")
            << json(R"({"Event-Name":"PRESENCE_IN","from":"1000@x","variable_DP_MATCH":["конференция-1",)"
                    R"("конференция-1"],"variable_current_application":["conference"],"none":[]})")
            << QStringList{} << QStringList{"event", "presence"}
            << QVariantMap{{"Event-Name", "PRESENCE_IN"},
                           {"from", "1000@x"},
                           {"variable_DP_MATCH", QStringLiteral("ARRAY::конференция-1|:конференция-1")},
                           {"variable_current_application", "ARRAY::conference"}};
        QTest::newRow("escapes and Cyrillic")
            << json("{\"Event-Name\":\"BACKGROUND_JOB\",\"_body\":\"-ERR \\\"Вызов\\\"\\n\\u0001\"}")
            << QStringList{} << QStringList{"event", "backgroundJob"}
            << QVariantMap{{"Event-Name", "BACKGROUND_JOB"},
                           {"_body", QStringLiteral("-ERR \"Вызов\"\n\x01")}};
        // Header names are matched case-sensitively, so "event-name" is not the event name: the
        // warning ends with an empty name and only event() is emitted.
        QTest::newRow("event name in other letter case")
            << json(R"({"event-name":"PRESENCE_IN"})") << QStringList{"ESL2: unknown event name: "}
            << QStringList{"event"} << QVariantMap{{"event-name", "PRESENCE_IN"}};
        QTest::newRow("no event name") << json(R"({"x":"y"})") << QStringList{"ESL2: unknown event name: "}
                                       << QStringList{"event"} << QVariantMap{{"x", "y"}};
        // A top-level array is not an object, so nothing is emitted even though it wraps a valid
        // event.
        QTest::newRow("array") << json(R"([{"Event-Name":"PRESENCE_IN"}])") << QStringList{invalid}
                               << QStringList{} << QVariantMap{};
        QTest::newRow("not JSON") << json("Event-Name: PRESENCE_IN") << QStringList{invalid} << QStringList{}
                                  << QVariantMap{};
        // With no Content-Length the body is empty, which is not a JSON object either.
        QTest::newRow("no body") << QByteArray("Content-Type: text/event-json\n\n") << QStringList{invalid}
                                 << QStringList{} << QVariantMap{};
        // The length 25 covers "Event-Name: PRESENCE_IN" (23 bytes) plus the blank line; the body
        // is read in full and then rejected as a plain-format event.
        QTest::newRow("plain format")
            << QByteArray("Content-Length: 25\nContent-Type: text/event-plain\n\nEvent-Name: PRESENCE_IN\n\n")
            << QStringList{"ESL2: Plain event format not supported"} << QStringList{} << QVariantMap{};
        QTest::newRow("xml format") << QByteArray(
                                           "Content-Length: 7\nContent-Type: text/event-xml\n\n<event>")
                                    << QStringList{"ESL2: XML event format not supported"} << QStringList{}
                                    << QVariantMap{};
    }
    void decoding()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QStringList, warnings);
        QFETCH(QStringList, emitted);
        QFETCH(QVariantMap, entries);
        // A client that is never connected: feed() pushes bytes straight into its reader, so the
        // shared esl's connection and log are left alone.
        EventSocketClient reader;
        SignalLog seen(&reader);
        // Each expected warning gets its own ignoreMessage call; the four identical nonString
        // lines need four calls.
        for (const QString &w : warnings)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(w));
        LogCapture log;
        reader.feed(frame);
        // LogCapture records the lines logged during feed(). Comparing them with warnings checks
        // that only the expected warnings appear, in that order, apart from the debug line for the
        // message itself.
        QStringList logged; // every line but the debug line of the message itself
        for (const QString &line : qAsConst(log.lines))
            if (!line.startsWith(QLatin1String("ESL2: message received:")))
                logged << line;
        QCOMPARE(logged, warnings);
        QCOMPARE(seen.names, emitted);
        // The first recorded event is the one from event(). It is copied into a QVariantMap so
        // that extra or missing keys make the comparison fail.
        if (!emitted.isEmpty()) {
            QVariantMap got;
            for (auto it = seen.events.first().constBegin(); it != seen.events.first().constEnd(); ++it)
                got.insert(it.key(), it.value());
            QCOMPARE(got, entries);
        }
    }

    // The SIP module loading twice, the second time before the first's reload delay has run out, gives
    // one connected(), the delay after the second. The delay here is long enough that the second event
    // surely comes in time on a busy machine.
    void sipModuleReload()
    {
        constexpr int delayMs = 3000;
        esl.setIntervalsForTesting(3600 * 1000, 300, delayMs);
        // The guard puts the 500 ms delay back even when a QVERIFY returns early, so the tests
        // after this one see the setting from initTestCase.
        auto restore = qScopeGuard([this] { esl.setIntervalsForTesting(3600 * 1000, 300, 500); });
        QSignalSpy connected(&esl, &EventSocketClient::connected);
        QSignalSpy events(&esl, &EventSocketClient::event);
        const QVariantMap sofia{{"Event-Name", "MODULE_LOAD"}, {"key", "mod_sofia"}, {"type", "endpoint"}};
        server.pushEvent(sofia);
        // The one-second wait puts the second load well inside the first one's 3000 ms delay.
        QVERIFY(events.wait(20000));
        QTest::qWait(1000);
        // Started before the second event is sent, so never after the client's timer.
        QElapsedTimer clock;
        clock.start();
        server.pushEvent(sofia);
        QVERIFY(events.wait(20000));
        // Nothing may fire while the first delay is still running.
        QCOMPARE(connected.size(), 0);
        QVERIFY(connected.wait(20000));
        // If the first event's timer had not been restarted, connected() would come about 2000 ms
        // after the clock started (3000 ms delay minus the 1000 ms wait), which is below this
        // bound.
        QVERIFY2(clock.elapsed() >= earliestTimeout(delayMs), qPrintable(QString::number(clock.elapsed())));
        // Gives a late second connected() time to show up before the count is checked.
        QTest::qWait(500); // nothing follows
        QCOMPARE(connected.size(), 1);
    }

    // A flood of events written at once is read in bounded batches: a zero timer runs between them
    // all along, and every event arrives, in order.
    void floodIsReadInBatches()
    {
        const int total = 20000;
        QByteArray flood;
        // Frames grow as Probe-Number grows from "0" to "19999". The smallest frame gives the most
        // frames that fit into one read batch.
        int smallest = INT_MAX;
        for (int i = 0; i < total; ++i) {
            FreeSwitchStandIn::Event ev = makeEvent(QStringLiteral("PRESENCE_IN"), QString());
            ev.add(QStringLiteral("Probe-Number"), QString::number(i));
            const QByteArray frame = FreeSwitchStandIn::eventFrame(server.eventJson(ev));
            smallest = qMin(smallest, frame.size());
            flood += frame;
        }
        // Captures the 20000 debug lines so they do not flood the test output.
        LogCapture quiet; // every message is logged at debug level
        int seen = 0;
        bool inOrder = true;
        QMetaObject::Connection counting =
            connect(&esl, &EventSocketClient::presence, this, [&](const EventSocketClient::Event &e) {
                // inOrder stays false once any number arrives out of place; seen doubles as the
                // expected next number.
                inOrder = inOrder && e.value(QStringLiteral("Probe-Number")).toInt() == seen;
                ++seen;
            });
        QList<int> ticks;
        // A zero-interval timer runs on every turn of the event loop. ticks stores seen at each
        // run, so the difference between neighbours is the number of events handled without a
        // break.
        QTimer timer;
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [&] { ticks << seen; });
        timer.start();
        server.writeRaw(flood);
        const bool all = waitUntil([&] { return seen == total; }, 120000);
        timer.stop();
        // The lambda captures locals by reference and esl outlives this function, so the
        // connection has to go before they go out of scope.
        disconnect(counting);
        QVERIFY2(all, qPrintable(QString::number(seen)));
        QVERIFY(inOrder);
        // A turn may read the socket twice: once on its news of new bytes, once for what it held.
        const int bound = 2 * int(EventSocketClient::readBatchBytes / smallest + 1);
        int largest = 0;
        for (int i = 1; i < ticks.size(); ++i)
            largest = qMax(largest, ticks[i] - ticks[i - 1]);
        QVERIFY2(largest <= bound, qPrintable(QStringLiteral("%1 events between two timer runs, bound %2")
                                                  .arg(largest)
                                                  .arg(bound)));
    }

    // bgapi: the job reply, then its BACKGROUND_JOB event with the job's output.
    void backgroundJob()
    {
        ReplyRecorder recorder;
        QSignalSpy jobs(&esl, &EventSocketClient::backgroundJob);
        // The echo handler makes the job's output equal to its arguments, "-ERR USER_BUSY".
        esl.sendRequest(QStringLiteral("bgapi echo -ERR USER_BUSY\n\n"), &recorder, "reply", 1);
        QVERIFY(jobs.wait(5000));
        // The event and the reply may arrive in either order, hence the retrying compare after
        // waiting on the event.
        QTRY_COMPARE(recorder.replies.size(), 1);
        const QString reply = recorder.replies.first().first;
        QVERIFY2(reply.startsWith(QLatin1String("+OK Job-UUID: ")), qPrintable(reply));
        const EventSocketClient::Event job = jobs.first().first().value<EventSocketClient::Event>();
        // "+OK Job-UUID: " is 14 characters long, so the rest of the reply is the UUID the event
        // must carry.
        QCOMPARE(job.value("Job-UUID"), reply.mid(14));
        QCOMPARE(job.value("Job-Command"), QStringLiteral("echo"));
        QCOMPARE(job.value("Job-Command-Arg"), QStringLiteral("-ERR USER_BUSY"));
        QCOMPARE(job.value("_body"), QStringLiteral("-ERR USER_BUSY"));
        QVERIFY(!job.contains("Job-Owner-UUID"));
    }

    // sendevent: the type comes from the first line; a bare one is CUSTOM without subclass and passes
    // every subclass filter; the client's headers travel with it.
    void sendEvent_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<QString>("subclass");
        QTest::newRow("custom with subclass")
            << "sendevent CUSTOM\nEvent-Subclass: conference::maintenance\nEvent-Name: CUSTOM\nAction: "
               "add-member\nMember-ID: virtual\n\n"
            << QStringList{"event", "conferenceEvent"} << "conference::maintenance";
        // Event-Subclass names no subscribed subclass, yet the event still reaches the client; no
        // routed signal follows because the subclass matches none of them.
        QTest::newRow("bare") << "sendevent\nEvent-Subclass: not::subscribed\nAction: add-member\n\n"
                              << QStringList{"event"} << "not::subscribed";
        // A named type carries no subclass, so an empty one is expected.
        QTest::newRow("named type") << "sendevent PRESENCE_IN\nfrom: 1000@x\nAction: none\n\n"
                                    << QStringList{"event", "presence"} << "";
    }
    void sendEvent()
    {
        QFETCH(QString, request);
        QFETCH(QStringList, emitted);
        QFETCH(QString, subclass);
        ReplyRecorder recorder;
        esl.sendRequest(request, &recorder, "reply", 1);
        // Retried because the event and the reply arrive asynchronously; log was emptied by
        // init().
        QTRY_COMPARE(log->names, emitted);
        QTRY_COMPARE(recorder.replies.size(), 1);
        QVERIFY(recorder.texts().first().startsWith(QLatin1String("+OK ")));
        const EventSocketClient::Event &ev = log->events.first();
        // The Command header holds the request's first line, for example "sendevent CUSTOM".
        QCOMPARE(ev.value("Command"), request.section(QLatin1Char('\n'), 0, 0));
        QCOMPARE(ev.value("Action"), request.contains("add-member") ? QStringLiteral("add-member") : "none");
        QCOMPARE(ev.value("Event-Subclass"), subclass);
        // The reply reads "+OK " followed by the event's UUID; mid(4) removes the prefix before
        // comparing.
        QCOMPARE(ev.value("Event-UUID"), recorder.texts().first().mid(4));
    }
};

// Runs with a core application, without a GUI, whose event loop drives the sockets, timers and
// signal spies used here.
QTEST_GUILESS_MAIN(tst_eslevents)
#include "tst_eslevents.moc"
