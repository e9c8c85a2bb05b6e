// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of a call into a conference and the reading of the server's replies to its steps: the
// two originate forms and the announcement byte for byte, which values may go into them, and what
// each reply means for the call.
#include "CallControl.h"
#include "EslTestKit.h"

#include <QtTest>

namespace {

using Call = CallControl::Call;
using Reply = CallControl::Reply;

// The one call identifier both sample calls carry; the originate texts place it as the first leg's
// origination_uuid, and the alarm leg's identifier is derived from it.
const QString uuid = QStringLiteral("4b1e6c0e-0d1f-4c8e-9a53-000000002002");

// The values fill, in order, the conference, the address, the gateway flag, the gateway, the
// timeout and the alarm delay, as the expected text shows: 120 becomes originate_timeout and 30
// becomes leg_delay_start. With the flag false, the gateway "pstn" appears nowhere in that text.
Call subscriberCall()
{
    return Call{QStringLiteral("5001"),
                QStringLiteral("2002@10.0.0.5"),
                false,
                QStringLiteral("pstn"),
                120,
                30,
                uuid};
}

// A call through gateway gw1 to a number with a leading plus, into a conference named in Cyrillic.
// Its timeout of 45 reaches the text, but its alarm delay of 30 does not, as this form has no
// alarm leg.
Call pstnCall()
{
    return Call{QStringLiteral("конференция-1"),
                QStringLiteral("+79001234567"),
                true,
                QStringLiteral("gw1"),
                45,
                30,
                uuid};
}

} // namespace

// Registers the reply enum with the meta-type system, so the replies table can hold it in a column
// and QFETCH can read it back.
Q_DECLARE_METATYPE(Reply)

class tst_callchain : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a call with its whole expected command. In the subscriber form the braces
    // hold variables for the whole originate and each bracket holds those of one leg. A comma
    // joins the two legs: first the user's own leg, with the hang-up hook and the call's
    // identifier, then a loopback alarm leg that starts after the alarm delay under its own
    // identifier. The blank line at the end closes the command.
    void originateForms_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("text");
        QTest::newRow("subscriber, with the loud-alarm leg and the hang-up hook")
            << subscriberCall()
            << "bgapi originate {originate_timeout=120,origination_caller_id_name='5001',"
               "origination_caller_id_number=5001}[api_hangup_hook='originate "
               "loopback/2002@10.0.0.5/answered 0',"
               "origination_uuid=4b1e6c0e-0d1f-4c8e-9a53-000000002002]user/2002@10.0.0.5,"
               "[leg_delay_start=30,origination_uuid=" +
                   CallControl::alarmLegUuid(uuid) + "]loopback/2002@10.0.0.5/alarm 5001 XML conference\n\n";
        // The gateway form has a single loopback leg with the number, gateway and XML context in
        // its path. The callee number is written as gateway, colon, number, and neither the
        // hang-up hook nor the alarm leg is added.
        QTest::newRow("number through the gateway")
            << pstnCall()
            << QString::fromUtf8(
                   "bgapi originate {originate_timeout=45,origination_caller_id_name='конференция-1',"
                   "origination_caller_id_number=конференция-1,origination_callee_id_number=gw1:"
                   "+79001234567}[origination_uuid=4b1e6c0e-0d1f-4c8e-9a53-000000002002]"
                   "loopback/+79001234567/gw1/XML конференция-1 XML conference\n\n");
        // A value holding a marker is put in as it is: nothing later fills it.
        Call marked = subscriberCall();
        marked.conference = QStringLiteral("к%2%9");
        // The percent markers stay literal in all three places the conference name lands: the two
        // caller-id fields and the alarm leg's destination. Such a name still passes the placing
        // check in originateForms.
        QTest::newRow("conference name holding markers")
            << marked
            << "bgapi originate {originate_timeout=120,origination_caller_id_name='к%2%9',"
               "origination_caller_id_number=к%2%9}[api_hangup_hook='originate "
               "loopback/2002@10.0.0.5/answered 0',"
               "origination_uuid=4b1e6c0e-0d1f-4c8e-9a53-000000002002]user/2002@10.0.0.5,"
               "[leg_delay_start=30,origination_uuid=" +
                   CallControl::alarmLegUuid(uuid) + "]loopback/2002@10.0.0.5/alarm к%2%9 XML conference\n\n";
    }
    // Besides matching the exact text, every row must pass isPlaceable, so each table entry is a
    // call that the value checks let through.
    void originateForms()
    {
        QFETCH(Call, call);
        QFETCH(QString, text);
        QCOMPARE(CallControl::originateRequest(call), text);
        QVERIFY(CallControl::isPlaceable(call));
    }

    // The request opens with the sendevent line and the custom event's name and subclass. It then
    // carries the conference, the action, the called address, a member id of virtual, the member
    // type and the two identifiers, and ends in a blank line.
    void announcement_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("callUuid");
        QTest::addColumn<QString>("jobUuid");
        QTest::addColumn<QString>("text");
        const QString head =
            QStringLiteral("sendevent\nEvent-Name: CUSTOM\nEvent-Subclass: conference::maintenance\n");
        QTest::newRow("placed") << subscriberCall() << uuid << "6c7ad5d4-2a71-4f5e-8a51-0d5a5c8e0001"
                                << head +
                                       "Conference-Name: 5001\nAction: add-member\n"
                                       "Channel-Presence-ID: 2002@10.0.0.5\nMember-ID: virtual\n"
                                       "Member-Type: member\nChannel-Call-UUID: " +
                                       uuid + "\nMember-Job-UUID: 6c7ad5d4-2a71-4f5e-8a51-0d5a5c8e0001\n\n";
        // When the call identifier was refused, the failure text from callFailure stands in the
        // Channel-Call-UUID header, and the job header is kept with nothing after its colon. The
        // presence id of a gateway call is gateway, colon, number.
        QTest::newRow("through the gateway, the call identifier refused")
            << pstnCall() << CallControl::callFailure("-ERR permission denied") << QString()
            << head +
                   QString::fromUtf8("Conference-Name: конференция-1\nAction: add-member\n"
                                     "Channel-Presence-ID: gw1:+79001234567\nMember-ID: virtual\n"
                                     "Member-Type: member\nChannel-Call-UUID: Ошибка вызова: -ERR permission "
                                     "denied\nMember-Job-UUID: \n\n");
    }
    void announcement()
    {
        QFETCH(Call, call);
        QFETCH(QString, callUuid);
        QFETCH(QString, jobUuid);
        QFETCH(QString, text);
        QCOMPARE(CallControl::announcementRequest(call, callUuid, jobUuid), text);
        // Shown here as the server relays it: the same headers, none with an empty value.
        EventSocketClient::Event relayed;
        // Dropping empty parts removes the blank lines left by the closing line feeds, and mid(1)
        // drops the sendevent line, so only header lines remain.
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        for (const QString &line : lines) {
            const int colon = line.indexOf(QStringLiteral(": "));
            // A header with an empty value is left out. For "Member-Job-UUID: " the colon sits at
            // 15 and the line is 17 long, so 17 < 17 fails and the header is not inserted.
            if (colon + 2 < line.size())
                relayed.insert(line.left(colon), line.mid(colon + 2));
        }
        // announcementEvent must give exactly these headers: the request's content as an event
        // map, without the sendevent line and without the empty-valued headers.
        QCOMPARE(CallControl::announcementEvent(call, callUuid, jobUuid), relayed);
    }

    // A failure text never carries the line feeds that end the server's error bodies: one would put
    // a blank line into the announcement and end the command there.
    void failureTexts()
    {
        // callFailure adds the fixed prefix and drops the trailing line feed; when there are two,
        // as in the next line, both go.
        QCOMPARE(CallControl::callFailure("-ERR no reply\n"),
                 QString::fromUtf8("Ошибка вызова: -ERR no reply"));
        QCOMPARE(CallControl::callFailure("-ERR X\n\n"), QString::fromUtf8("Ошибка вызова: -ERR X"));
        // A trimmed failure text is accepted as the announcement's job value: the request comes
        // back non-null.
        QVERIFY(
            !CallControl::announcementRequest(subscriberCall(), uuid, CallControl::callFailure("-ERR X\n"))
                 .isNull());
        // isCallFailure recognises both the console's own failure texts and raw "-ERR" replies,
        // and rejects a real identifier and a null string.
        QVERIFY(CallControl::isCallFailure(CallControl::callFailure("нет ответа от сервера")));
        QVERIFY(CallControl::isCallFailure("-ERR USER_BUSY"));
        QVERIFY(!CallControl::isCallFailure(uuid));
        QVERIFY(!CallControl::isCallFailure(QString()));
    }

    void replies_data()
    {
        QTest::addColumn<bool>("originate"); // else create_uuid
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Reply>("meaning");
        QTest::addColumn<QString>("job");
        // For create_uuid only a bare identifier is accepted. A trailing line feed makes the reply
        // Unusable rather than being trimmed, any "-ERR" reply is Refused whatever follows,
        // another text such as "+OK" is Unusable, and no text at all is None.
        QTest::newRow("call identifier") << false << uuid << Reply::Accepted << QString();
        QTest::newRow("call identifier with a line feed") << false << uuid + "\n"
                                                          << Reply::Unusable << QString();
        QTest::newRow("create_uuid not allowed")
            << false << "-ERR permission denied" << Reply::Refused << QString();
        QTest::newRow("create_uuid unknown") << false << "-ERR create_uuid Command not found!\n"
                                             << Reply::Refused << QString();
        QTest::newRow("create_uuid, something else") << false << "+OK" << Reply::Unusable << QString();
        QTest::newRow("create_uuid, no answer") << false << "" << Reply::None << QString();
        // For originate, the job identifier is whatever follows "+OK Job-UUID: ", and a reply
        // without that prefix is taken whole as the job. Refusals and silence leave the job empty.
        QTest::newRow("job") << true << "+OK Job-UUID: 6c7ad5d4-2a71-4f5e-8a51-0d5a5c8e0001"
                             << Reply::Accepted << "6c7ad5d4-2a71-4f5e-8a51-0d5a5c8e0001";
        QTest::newRow("job without the prefix, taken whole") << true << "abc" << Reply::Accepted << "abc";
        QTest::newRow("originate not allowed")
            << true << "-ERR permission denied" << Reply::Refused << QString();
        QTest::newRow("originate, no answer") << true << "" << Reply::None << QString();
    }
    void replies()
    {
        QFETCH(bool, originate);
        QFETCH(QString, reply);
        QFETCH(Reply, meaning);
        QFETCH(QString, job);
        // Starts null. create_uuid rows never pass it on, and refused or unanswered originate rows
        // must leave it empty, which compares equal to the null expected value.
        QString jobUuid;
        QCOMPARE(originate ? CallControl::originateReply(reply, &jobUuid)
                           : CallControl::createUuidReply(reply),
                 meaning);
        QCOMPARE(jobUuid, job);
    }

    // Of these bodies only the answered one counts as success; a usage text and an empty body
    // count as failed jobs, just as an "-ERR" body does.
    void jobResults_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("failed");
        QTest::newRow("answered") << "+OK 4b1e6c0e-0d1f-4c8e-9a53-000000002002\n" << false;
        QTest::newRow("busy") << "-ERR USER_BUSY\n" << true;
        QTest::newRow("malformed originate")
            << "-USAGE: <call url> <exten>|&<application_name>(<app_args>) [<dialplan>] [<context>] "
               "[<cid_name>] [<cid_num>] [<timeout_sec>]\n"
            << true;
        QTest::newRow("empty") << "" << true;
    }
    void jobResults()
    {
        QFETCH(QString, body);
        QFETCH(bool, failed);
        QCOMPARE(CallControl::isFailedJob(body), failed);
    }

    // The loud-alarm leg's identifier is the console's own, made from the call's: the same for every
    // console that knows the call, another for every call, and a well-formed UUID for the command.
    void alarmLegIdentifier()
    {
        const QString alarm = CallControl::alarmLegUuid(uuid);
        QCOMPARE(CallControl::alarmLegUuid(uuid), alarm);
        // A call's alarmUuid gives the same value, the one originateForms places as the alarm
        // leg's origination_uuid, so the kill command built on it names that leg.
        QCOMPARE(subscriberCall().alarmUuid(), alarm);
        QVERIFY(alarm != uuid);
        // Identifiers that differ only in their last digit give different alarm identifiers.
        QVERIFY(CallControl::alarmLegUuid(QStringLiteral("4b1e6c0e-0d1f-4c8e-9a53-000000002003")) != alarm);
        QCOMPARE(CallControl::killCommand(alarm), "api uuid_kill " + alarm + "\n\n");
    }

    // Moving the console into another conference: the command, its values' checks, and which replies
    // say that the server moved it (FreeSWITCH 1.8 and later print "+OK", older ones did not).
    void transfer_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("memberId");
        QTest::addColumn<QString>("text"); // empty: refused
        // The command is the conference's transfer, with source, target and member id separated by
        // blanks; names in Cyrillic are allowed.
        QTest::newRow("into the primary conference") << "5001"
                                                     << "0"
                                                     << "14"
                                                     << "api conference 5001 transfer 0 14\n\n";
        QTest::newRow("named in Cyrillic") << "конференция-1"
                                           << "Основная"
                                           << "7"
                                           << "api conference конференция-1 transfer Основная 7\n\n";
        // A member id of all, a target holding a second argument and a source holding a line feed
        // are each refused with a null result.
        QTest::newRow("member id: all") << "5001"
                                        << "0"
                                        << "all"
                                        << "";
        QTest::newRow("target with a second argument") << "5001"
                                                       << "0 14"
                                                       << "15"
                                                       << "";
        QTest::newRow("source with a line feed") << "5001\napi shutdown"
                                                 << "0"
                                                 << "14"
                                                 << "";
    }
    void transfer()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, memberId);
        QFETCH(QString, text);
        QCOMPARE(CallControl::transferCommand(from, to, memberId), text);
        // This second check ties refusal to a null string, since QCOMPARE alone treats an empty
        // expected text and a null result as equal.
        QCOMPARE(CallControl::transferCommand(from, to, memberId).isNull(), text.isEmpty());
    }
    void transferReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("accepted");
        // Both the "+OK" and the bare "OK" wording count as a move. Errors, silence and the
        // lower-case wording do not.
        QTest::newRow("FreeSWITCH 1.8 and later") << "+OK Member '14' sent to conference 0.\n" << true;
        QTest::newRow("up to 1.6") << "OK Member '14' sent to conference 0.\n" << true;
        QTest::newRow("no such member") << "-ERR No Member 14 in conference 5001.\n" << false;
        QTest::newRow("no such conference") << "-ERR Conference 5001 not found\n" << false;
        QTest::newRow("no answer") << "" << false;
        QTest::newRow("letter case") << "+ok member '14' sent to conference 0.\n" << false;
    }
    void transferReplies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, accepted);
        QCOMPARE(CallControl::isTransferAccepted(reply), accepted);
    }

    // Every value of a call goes through the check of its place: a value that could add a line, an
    // argument, a variable or a leg is refused, and the call is not placed.
    void hostileValues_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("refused"); // the kind named in the warning
        // Builds each row's call from subscriberCall, which passes the checks, with one change
        // applied, so the changed value is the one refused. The lambdas capture nothing, so they
        // convert to the plain function pointer.
        const auto with = [](void (*change)(Call &)) {
            Call call = subscriberCall();
            change(call);
            return call;
        };
        // Addresses are refused for a line feed, a comma, braces, a blank, a slash, a quote and a
        // ${ expansion, and for being empty.
        QTest::newRow("address with a second command")
            << with([](Call &c) { c.number = "2002@h\n\napi shutdown"; }) << "address";
        QTest::newRow("address with a second leg")
            << with([](Call &c) { c.number = "2002@h,user/2003@h"; }) << "address";
        QTest::newRow("address with variables")
            << with([](Call &c) { c.number = "{x=1}2002@h"; }) << "address";
        QTest::newRow("address with a blank")
            << with([](Call &c) { c.number = "2002@h &park"; }) << "address";
        QTest::newRow("address with a slash")
            << with([](Call &c) { c.number = "2002@h/alarm"; }) << "address";
        QTest::newRow("address with a quote") << with([](Call &c) { c.number = "2002'@h"; }) << "address";
        QTest::newRow("address with an expansion")
            << with([](Call &c) { c.number = "${hostname}"; }) << "address";
        QTest::newRow("empty address") << with([](Call &c) { c.number.clear(); }) << "address";
        // The conference name is refused for a blank, a quote and a line feed; the name lands
        // quoted in a caller-id field and as a header line of the announcement.
        QTest::newRow("conference with a blank")
            << with([](Call &c) { c.conference = "5001 XML"; }) << "conference name";
        QTest::newRow("conference with a quote")
            << with([](Call &c) { c.conference = "a',x='b"; }) << "conference name";
        QTest::newRow("conference with a line feed")
            << with([](Call &c) { c.conference = "5001\nAction: del-member"; }) << "conference name";
        // The flag is set so the call takes the gateway form, in which the gateway goes into the
        // leg's path.
        QTest::newRow("gateway with a slash") << with([](Call &c) {
            c.pstn = true;
            c.gateway = "pstn/x";
        }) << "gateway";
        QTest::newRow("empty gateway") << with([](Call &c) {
            c.pstn = true;
            c.gateway.clear();
        }) << "gateway";
        // Negative numbers are refused under the one kind name "number", whether in the timeout or
        // in the alarm delay.
        QTest::newRow("negative timeout") << with([](Call &c) { c.timeout = -1; }) << "number";
        QTest::newRow("negative alarm delay") << with([](Call &c) { c.alarmDelay = -5; }) << "number";
    }
    void hostileValues()
    {
        QFETCH(Call, call);
        QFETCH(QString, refused);
        // LogCapture gathers the messages logged while it lives, and the refusal must produce
        // exactly one line.
        LogCapture log;
        QVERIFY(!CallControl::isPlaceable(call));
        QCOMPARE(log.lines.size(), 1);
        // The blanks around the kind make it match as a whole phrase; if it does not, the
        // offending line is printed.
        QVERIFY2(log.lines.first().contains(QStringLiteral(": refused ") + refused + ' '),
                 qPrintable(log.lines.first()));
        // A refused call also yields a null originate text, so nothing can be sent for it.
        QVERIFY(CallControl::originateRequest(call).isNull());
    }
};

// Runs the tests under a core application, without a GUI.
QTEST_GUILESS_MAIN(tst_callchain)
#include "tst_callchain.moc"
