// SPDX-License-Identifier: GPL-3.0-or-later
// What the event-socket reader makes of bytes the server does not normally send: the debug line of a
// message, and the members of a JSON event, which are exactly what Qt's JSON parser reads.
#include "EslTestKit.h"
#include "EventSocketClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class tst_eslintake : public QObject
{
    Q_OBJECT
private slots:
    // The debug line of a message is its text read back as UTF-8 from toByteArray(), whatever the
    // bytes: it ends at a NUL byte, shows broken UTF-8 as replacement characters, and drops a
    // byte-order mark only at its very start.
    void debugLineOfOddBytes_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("text");
        const QString bom(QChar(0xFEFF));
        const QString replacement{QChar(QChar::ReplacementCharacter)};
        QTest::newRow("NUL in the body")
            << QByteArray("Content-Length: 5\n\nab\0cd", 24) << "Content-Length: 5\n\nab";
        QTest::newRow("NUL in a header line") << QByteArray("A\0B: 1\n\n", 8) << "A: \n\n";
        QTest::newRow("broken UTF-8 in the body")
            << QByteArray("Content-Length: 3\n\n\xff\xd0x")
            << "Content-Length: 3\n\n" + replacement + replacement + "x";
        QTest::newRow("byte-order mark opening the body")
            << QByteArray("Content-Length: 6\n\n\xef\xbb\xbf\xef\xbb\xbf")
            << "Content-Length: 6\n\n" + bom + bom;
        QTest::newRow("byte-order marks opening the first line")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbf\xef\xbb\xbf"
                          "A: 1\n\xef\xbb\xbf\xef\xbb\xbf"
                          "B: 2\n\n")
            << bom + "A: 1\n" + bom + "B: 2\n\n";
        QTest::newRow("Cyrillic cut by the length")
            << QByteArray("Reply-Text: +OK Звонок\nContent-Length: 6\n\nОтвет")
            << "Reply-Text: +OK Звонок\nContent-Length: 6\n\nОтв";
    }
    void debugLineOfOddBytes()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, text);
        EventSocketClient esl;
        LogCapture log;
        esl.feed(stream);
        QCOMPARE(log.receivedMessages(), QStringList{text});
    }

    // An event holds exactly the string members that QJsonDocument reads from its body, and a body it
    // rejects is rejected: for the server's own shape and for what it never sends (a byte-order mark
    // opening a string, escapes Qt lets through, names given twice, raw control characters).
    void jsonAsQtReadsIt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("members"); // string members; -1: not an object

        QTest::newRow("server's shape")
            << QByteArray("{\"Event-Subclass\":\"conference::maintenance\",\"Event-Name\":\"CUSTOM\","
                          "\"Caller-Caller-ID-Name\":\"Диспетчер смены\",\"_body\":\"+OK 7f\\n\\\"ok\\\"\"}")
            << 4;
        QTest::newRow("strings opening with a byte-order mark")
            << QByteArray("{\"a\":\"\xef\xbb\xbfx\",\"b\":\"\xef\xbb\xbfy\\n\",\"\xef\xbb\xbf"
                          "c\":\"z\"}")
            << 3;
        QTest::newRow("escapes Qt lets through")
            << QByteArray(R"({"a":"\x\q","b":"\ud800","c":"\u0041\u00e9\ud83d\ude00"})") << 3;
        QTest::newRow("raw control characters") << QByteArray("{\"a\":\"x\ty\x01\x1f\"}") << 1;
        QTest::newRow("names beyond the basic plane")
            << QByteArray("{\"\xf0\x9f\x98\x80\":\"1\",\"\xee\x80\x80\":\"2\",\"a\":\"3\"}") << 3;
        QByteArray twice = "{";
        for (int i = 0; i < 20; ++i)
            twice += "\"m" + QByteArray::number(i % 13) + "\":\"" + QByteArray::number(i) + "\",";
        twice[twice.size() - 1] = '}';
        QTest::newRow("names given twice") << twice << 13;
        QTest::newRow("non-string members")
            << QByteArray(R"({"a":"1","n":5,"o":{},"l":[{}],"t":true,"z":null})") << 1;
        QTest::newRow("several values of one header")
            << QByteArray("{\"variable_DP_MATCH\":[\"конференция-1\",\"конференция-1\"],\"one\":[\"x\"],"
                          "\"blank\":[\"\",\"\"],\"none\":[],\"from\":\"1000@x\"}")
            << 4;
        QTest::newRow("arrays with other values")
            << QByteArray(R"({"mixed":["a",1,"b",null],"numbers":[1,2],"nested":[["a"]]})") << 1;
        QTest::newRow("array values Qt reads apart")
            << QByteArray("{\"a\":[\"\xef\xbb\xbfx\",\"\\ud800\"],\"a\":[\"y\"],\"b\":[\"\\u0041\"]}") << 2;
        QTest::newRow("byte-order mark before the object") << QByteArray("\xef\xbb\xbf{\"a\":\"b\"}") << 1;
        QTest::newRow("white space everywhere")
            << QByteArray(" \t\r\n{ \"a\" :\n\"b\" ,\"c\":\"d\" }\r\n") << 2;
        QTest::newRow("empty object") << QByteArray("{}") << 0;
        QTest::newRow("over a megabyte")
            << QByteArray("{\"a\":\"" + QByteArray(1100000, 'x') + "\",\"b\":\"Звонок\"}") << 2;
        QTest::newRow("text after the object") << QByteArray(R"({"a":"b"} x)") << -1;
        QTest::newRow("NUL after the object") << QByteArray("{\"a\":\"b\"}\0", 10) << -1;
        QTest::newRow("comma before the end") << QByteArray(R"({"a":"b",})") << -1;
        QTest::newRow("overlong UTF-8") << QByteArray("{\"a\":\"\xc0\xaf\"}") << -1;
        QTest::newRow("UTF-8 of a surrogate") << QByteArray("{\"a\":\"\xed\xa0\x80\"}") << -1;
        QTest::newRow("array") << QByteArray(R"([{"a":"b"}])") << -1;
    }
    void jsonAsQtReadsIt()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, members);
        const QJsonDocument doc = QJsonDocument::fromJson(json);
        QCOMPARE(doc.isObject(), members >= 0);
        // Strings as they are; an array's strings in the server's text form of a header with several
        // values, without a warning when it holds nothing else; anything else with a warning.
        QVariantMap expected;
        const QJsonObject object = doc.object();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (it.value().isString()) {
                expected.insert(it.key(), it.value().toString());
                continue;
            }
            QStringList values;
            bool onlyStrings = it.value().isArray();
            for (const QJsonValue &item : it.value().toArray()) {
                if (item.isString())
                    values << item.toString();
                else
                    onlyStrings = false;
            }
            if (!values.isEmpty())
                expected.insert(it.key(), "ARRAY::" + values.join("|:"));
            if (!onlyStrings)
                QTest::ignoreMessage(QtWarningMsg, "ESL2: non-string value in JSON object is not supported");
        }
        if (!doc.isObject())
            QTest::ignoreMessage(QtWarningMsg, "ESL2: JSON event received is not a valid JSON object");

        EventSocketClient::Event event;
        QCOMPARE(EventSocketClient::decodeJsonEvent(json, &event), doc.isObject());
        QVariantMap got;
        for (auto it = event.constBegin(); it != event.constEnd(); ++it)
            got.insert(it.key(), it.value());
        QCOMPARE(got, expected);
        if (members >= 0)
            QCOMPARE(got.size(), members);
    }
};

QTEST_GUILESS_MAIN(tst_eslintake)
#include "tst_eslintake.moc"
