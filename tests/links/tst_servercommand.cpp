// SPDX-License-Identifier: GPL-3.0-or-later
// The check for values spliced into server commands, and the one-pass filling of command templates.
#include "EslTestKit.h"
#include "ServerCommand.h"

#include <QtTest>

// Qt Test runs each private slot below as a test function; values() runs once per row that
// values_data() adds, and the compose tests check ServerCommand::compose directly.
class tst_servercommand : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a value kind with a string and says whether ServerCommand::isSafe must accept
    // that string for that kind, so the same string can pass for one kind and fail for another.
    void values_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("safe");
        // The kinds are held as plain ints so they fit the int column; values() turns them back
        // with ServerCommand::Kind(kind).
        const int address = ServerCommand::Address, conference = ServerCommand::ConferenceName,
                  gateway = ServerCommand::Gateway, number = ServerCommand::Number,
                  member = ServerCommand::MemberId, call = ServerCommand::CallId,
                  path = ServerCommand::FilePath, header = ServerCommand::HeaderValue,
                  db = ServerCommand::DbField;

        QTest::newRow("address") << address << "1001@10.0.0.5" << true;
        QTest::newRow("address: plus") << address << "+79001234567@pbx.local" << true;
        QTest::newRow("address: dialled number") << address << "79123456789" << true;
        // Most refused address rows take an accepted form such as "1001@h" and add one character
        // or pattern, so each row pins down a single thing Address must reject.
        QTest::newRow("address: slash") << address << "1001@host/alarm" << false;
        QTest::newRow("address: line feed") << address << "1001@h\n\napi shutdown" << false;
        QTest::newRow("address: carriage return") << address << "1001@h\r" << false;
        QTest::newRow("address: blank") << address << "1001@h extra" << false;
        QTest::newRow("address: tab") << address << "1001@h\textra" << false;
        QTest::newRow("address: second leg") << address << "1001@h,user/1002" << false;
        QTest::newRow("address: leg in turn") << address << "1001@h|user/1002" << false;
        QTest::newRow("address: variables") << address << "{x=1}1001@h" << false;
        QTest::newRow("address: leg variables") << address << "[x=1]1001@h" << false;
        QTest::newRow("address: expansion") << address << "${hostname}" << false;
        QTest::newRow("address: quote") << address << "1001'@h" << false;
        QTest::newRow("address: double quote") << address << "1001\"@h" << false;
        QTest::newRow("address: backslash") << address << "1001\\@h" << false;
        QTest::newRow("address: empty") << address << "" << false;
        QTest::newRow("address: leading ampersand") << address << "&park()" << false;
        // No-break space, line separator and zero-width joiner are refused as well, so the Address
        // check cannot stop at ASCII blanks and control characters.
        QTest::newRow("address: no-break space") << address << QString::fromUtf8("1001\u00A0@h") << false;
        QTest::newRow("address: line separator") << address << QString::fromUtf8("1001\u2028@h") << false;
        QTest::newRow("address: zero-width joiner") << address << QString::fromUtf8("1001\u200D@h") << false;
        // A conference name is looser than an address: non-Latin letters, an inner '&' and '/'
        // pass, while a blank and '$' are still refused.
        QTest::newRow("conference: Cyrillic") << conference << QString::fromUtf8("конференция-1") << true;
        QTest::newRow("conference: inner ampersand") << conference << "a&b" << true;
        QTest::newRow("conference: blank") << conference << "two words" << false;
        QTest::newRow("conference: slash allowed") << conference << "a/b" << true;
        QTest::newRow("conference: dollar") << conference << "a$b" << false;
        QTest::newRow("gateway") << gateway << "pstn" << true;
        QTest::newRow("gateway: slash") << gateway << "pstn/x" << false;
        // A number must be plain ASCII digits: a sign is refused, and so are digits from other
        // scripts that QChar would count as digits.
        QTest::newRow("number") << number << "120" << true;
        QTest::newRow("number: sign") << number << "-1" << false;
        QTest::newRow("number: Arabic-Indic digit") << number << QString::fromUtf8("١٢") << false;
        QTest::newRow("member id") << member << "14" << true;
        // A member id must be one numeric id, so "all" and a blank-separated pair are both
        // refused.
        QTest::newRow("member id: all") << member << "all" << false;
        QTest::newRow("member id: two") << member << "14 15" << false;
        // A call id must be a whole UUID, in either letter case; trailing text, a cut-short UUID
        // or an error reply in its place are refused.
        QTest::newRow("call id") << call << "8c3e34ab-bacd-44ff-9f8d-b8f37aa0bdf6" << true;
        QTest::newRow("call id: upper case") << call << "8C3E34AB-BACD-44FF-9F8D-B8F37AA0BDF6" << true;
        QTest::newRow("call id: cause appended") << call << "8c3e34ab-bacd-44ff-9f8d-b8f37aa0bdf6 X" << false;
        QTest::newRow("call id: short") << call << "8c3e34ab-bacd-44ff-9f8d" << false;
        QTest::newRow("call id: error text") << call << "-ERR no reply" << false;
        QTest::newRow("path") << path << "/var/lib/freeswitch/recordings/2026-12-14/a.wav" << true;
        QTest::newRow("path: blank") << path << "/tmp/a b.wav" << false;
        QTest::newRow("path: second command") << path << "/tmp/a.wav\n\napi shutdown" << false;
        // A header value is the loosest kind: blanks, quotes, braces, '$' and the empty string
        // pass, and only line breaks, including U+2028, are refused.
        QTest::newRow("header: a reason with blanks and quotes")
            << header << QString::fromUtf8("Ошибка вызова: -ERR 'x', {y} $z") << true;
        QTest::newRow("header: empty") << header << "" << true;
        QTest::newRow("header: line feed") << header << "a\nAction: del-member" << false;
        QTest::newRow("header: carriage return") << header << "a\r" << false;
        QTest::newRow("header: line separator") << header << QString::fromUtf8("a\u2028b") << false;
        // The key-value store's command splits on '/' and reads backslashes and single quotes.
        QTest::newRow("db field: user id") << db << "alice.smith-2" << true;
        QTest::newRow("db field: address") << db << "10.0.0.5" << true;
        QTest::newRow("db field: slash") << db << "alice/other" << false;
        QTest::newRow("db field: backslash") << db << "alice\\/x" << false;
        QTest::newRow("db field: quote") << db << "'a/b'" << false;
        QTest::newRow("db field: blank") << db << "alice bob" << false;
    }

    // One comparison per data row: the expected flag must equal what isSafe returns for that kind
    // and value.
    void values()
    {
        QFETCH(int, kind);
        QFETCH(QString, value);
        QFETCH(bool, safe);
        QCOMPARE(ServerCommand::isSafe(ServerCommand::Kind(kind), value), safe);
    }

    // compose takes a caller label, a template with %N markers and an ordered list of (kind,
    // value) pairs that fill %1, %2 and so on; here "c%2" fills %1 and its "%2" survives, where
    // chained QString::arg calls would have put "/f.wav" there as well.
    void composeFillsOnce()
    {
        // A value holding a marker is inserted as it is and not filled again.
        const QString text = ServerCommand::compose(
            "test", QStringLiteral("api conference %1 play %2\n\n"),
            {{ServerCommand::ConferenceName, QStringLiteral("c%2")}, {ServerCommand::FilePath, QStringLiteral("/f.wav")}});
        QCOMPARE(text, QStringLiteral("api conference c%2 play /f.wav\n\n"));
        // Markers without a value, and a lone '%', stay as they are.
        QCOMPARE(ServerCommand::compose("test", QStringLiteral("%1 %3 100%"), {{ServerCommand::MemberId, QStringLiteral("7")}}),
                 QStringLiteral("7 %3 100%"));
    }

    // When any value fails its kind's check, compose builds no command at all and writes one log
    // line prefixed with the caller label; here the conference name "c" passes but the member id
    // "1\n\nx" does not.
    void composeRefusesAndSaysWhy()
    {
        LogCapture log;
        const QString text = ServerCommand::compose(
            "Caller::kick()", QStringLiteral("api conference %1 kick %2\n\n"),
            {{ServerCommand::ConferenceName, QStringLiteral("c")}, {ServerCommand::MemberId, QStringLiteral("1\n\nx")}});
        // isNull rather than isEmpty: a refused command is told apart from an empty string.
        QVERIFY(text.isNull());
        QCOMPARE(log.lines.size(), 1);
        // The log line names the kind in words ("member id") after the caller label, and its text
        // is printed if the check fails.
        QVERIFY2(log.lines.first().startsWith(QStringLiteral("Caller::kick(): refused member id ")), qPrintable(log.lines.first()));
        // The refused value is logged escaped, on one line.
        QVERIFY(!log.lines.first().contains(QLatin1Char('\n')));
    }
};

// QTEST_GUILESS_MAIN runs these tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_servercommand)
#include "tst_servercommand.moc"
