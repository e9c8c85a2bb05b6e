// SPDX-License-Identifier: GPL-3.0-or-later
// Loud-alarm entries and the directory reload: the settings, the request texts with their checked
// values, and the judging of the server's replies.
#include "EslTestKit.h"
#include "LoudAlarm.h"

#include <QtTest>

// Tests of the LoudAlarm helpers alone; each pure helper is called with fixed values and no server
// is involved.
class tst_loudalarm : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a stored setting "<address>:<slot>" with what decode must give: the text
    // before the colon is kept as the address in every row, but without a colon, or with an empty
    // or non-numeric slot, the slot is -1 and the setting is not usable.
    void decode_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("usable");
        QTest::newRow("address and slot") << "10.0.0.5:3"
                                          << "10.0.0.5" << 3 << true;
        QTest::newRow("slot 0") << "alarm.local:0"
                                << "alarm.local" << 0 << true;
        QTest::newRow("no colon") << "10.0.0.5"
                                  << "10.0.0.5" << -1 << false;
        QTest::newRow("no number") << "10.0.0.5:"
                                   << "10.0.0.5" << -1 << false;
        QTest::newRow("not a number") << "10.0.0.5:x"
                                      << "10.0.0.5" << -1 << false;
    }
    void decode()
    {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        QFETCH(int, slot);
        QFETCH(bool, usable);
        const LoudAlarm::Setting s = LoudAlarm::decode(setting);
        QCOMPARE(s.address, address);
        QCOMPARE(s.slot, slot);
        QCOMPARE(s.usable, usable);
        if (usable)
            QCOMPARE(LoudAlarm::encode(s.address, s.slot), setting);
    }

    // A null expected request means the helper must build nothing to send; the bad values below
    // are either missing or could break the command text.
    void requests_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("request");
        // For slots 5 and 21 the slot number appears inside the written value between the same
        // fixed parts, while slot 0 gets a value of its own; the user and address form the key
        // path, and the request ends with an empty line.
        QTest::newRow("slot 5")
            << "alice"
            << "192.168.0.7" << 5
            << "api db insert/alarms/alice/192.168.0.7 .1.3.6.1.4.1.47716.9999.4.5.7.0\n\n";
        QTest::newRow("slot 0") << "alice"
                                << "192.168.0.7" << 0
                                << "api db insert/alarms/alice/192.168.0.7 .1.3.6.1.4.1.47716.1.1.0\n\n";
        QTest::newRow("slot 21")
            << "bob.k"
            << "alarm-2.local" << 21
            << "api db insert/alarms/bob.k/alarm-2.local .1.3.6.1.4.1.47716.9999.4.21.7.0\n\n";
        // Missing user, missing address or a negative slot give a null request.
        QTest::newRow("no user") << ""
                                 << "10.0.0.5" << 1 << QString();
        QTest::newRow("no address") << "alice"
                                    << "" << 1 << QString();
        QTest::newRow("negative slot") << "alice"
                                       << "10.0.0.5" << -1 << QString();
        // A value that would move the fields of the key-value command, or add a command.
        QTest::newRow("slash in the user") << "alice/x"
                                           << "10.0.0.5" << 1 << QString();
        QTest::newRow("slash in the address") << "alice"
                                              << "10.0.0.5/x" << 1 << QString();
        QTest::newRow("quote in the user") << "'alice'"
                                           << "10.0.0.5" << 1 << QString();
        // The two line feeds would end the insert command early and start a second command.
        QTest::newRow("line feed in the address") << "alice"
                                                  << "10.0.0.5\n\napi shutdown" << 1 << QString();
    }
    void requests()
    {
        QFETCH(QString, user);
        QFETCH(QString, address);
        QFETCH(int, slot);
        QFETCH(QString, request);
        LogCapture log;
        const QString made = LoudAlarm::insertRequest(user, address, slot);
        QCOMPARE(made, request);
        // QString's equality treats null and empty as equal, so null-ness is compared on its own
        // to tell "nothing to send" from an empty text.
        QCOMPARE(made.isNull(), request.isNull());
        // Refused values are logged; missing ones are simply nothing to send.
        const bool refused = request.isNull() && !user.isEmpty() && !address.isEmpty() && slot >= 0;
        QCOMPARE(log.lines.filter("MainAppFrameWindow3::insertAlarmEntry(): refused").size(),
                 refused ? 1 : 0);
    }

    void deleteAndReload()
    {
        QCOMPARE(LoudAlarm::deleteRequest("alice"), QStringLiteral("api db delete/alarms/alice\n\n"));
        QVERIFY(LoudAlarm::deleteRequest("").isNull());
        // QTest::ignoreMessage also makes the test fail if this warning is not emitted, so the
        // refusal of "a/b" must be logged with exactly this text.
        QTest::ignoreMessage(
            QtWarningMsg,
            "MainAppFrameWindow3::deleteAlarmEntry(): refused key-value field \"a/b\", nothing sent");
        QVERIFY(LoudAlarm::deleteRequest("a/b").isNull());
        QCOMPARE(LoudAlarm::reloadRequest(), QStringLiteral("api reloadxml\n\n"));
    }

    // The server's real replies: the key-value module answers "+OK" (no line feed) or "!err!", the
    // reload always "+OK [<message>]\n"; an empty reply is no answer at all.
    void replies_data()
    {
        // A null expected message means the reply counts as success; otherwise the message is the
        // prefix for the request kind followed by the reply.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("insert: +OK") << "insert"
                                     << "+OK" << QString();
        QTest::newRow("insert: !err!") << "insert"
                                       << "!err!"
                                       << "Ошибка установки громкого боя для пользователя alice: !err!";
        // An empty reply is replaced by the fixed no-answer text instead of being shown empty.
        QTest::newRow("insert: no answer")
            << "insert"
            << ""
            << "Ошибка установки громкого боя для пользователя alice: Нет ответа от сервера FreeSwitch";
        QTest::newRow("delete: +OK") << "delete"
                                     << "+OK" << QString();
        QTest::newRow("delete: !err!")
            << "delete"
            << "!err!"
            << "Ошибка удаления настройки громкого боя для пользователя alice: !err!";
        // The trailing line feed of the reply is dropped from the message.
        QTest::newRow("delete: -ERR")
            << "delete"
            << "-ERR db Command not found!\n"
            << "Ошибка удаления настройки громкого боя для пользователя alice: -ERR db "
               "Command not found!";
        QTest::newRow("reload: success") << "reload"
                                         << "+OK [Success]\n"
                                         << QString();
        QTest::newRow("reload: kept the old directory")
            << "reload"
            << "+OK [Error on line 3: [tag <user> mismatch]]\n"
            << "Ошибка выполнения reloadxml: +OK [Error on line 3: [tag <user> mismatch]]";
        // For a reload only "+OK [Success]" with its line feed succeeds; a bare "+OK" or a
        // bracketed error is a failure even though it starts with "+OK".
        QTest::newRow("reload: +OK alone") << "reload"
                                           << "+OK"
                                           << "Ошибка выполнения reloadxml: +OK";
        QTest::newRow("reload: no answer") << "reload"
                                           << ""
                                           << "Ошибка выполнения reloadxml: Нет ответа от сервера FreeSwitch";
        // "%1 %2" must come back unchanged, so the reply is not used as an argument template when
        // the message is built.
        QTest::newRow("reload: reply with a marker") << "reload"
                                                     << "-ERR %1 %2\n"
                                                     << "Ошибка выполнения reloadxml: -ERR %1 %2";
    }
    void replies()
    {
        QFETCH(QString, request);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        // Each context carries the request kind, and for insert and delete the user "alice" whom
        // the message names.
        const QVariant context = request == "insert"   ? LoudAlarm::insertContext("alice")
                                 : request == "delete" ? LoudAlarm::deleteContext("alice")
                                                       : LoudAlarm::reloadContext();
        QCOMPARE(LoudAlarm::failureMessage(reply, context), message);
    }
};

// Runs with a core application only; none of these tests needs widgets.
QTEST_GUILESS_MAIN(tst_loudalarm)
#include "tst_loudalarm.moc"
