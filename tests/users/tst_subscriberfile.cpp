// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber file of the server's directory: the document written for a profile (byte for byte),
// the reading of documents back with its three errors, the file name of a subscriber, and what the
// server makes of the file the console writes.
#include "FreeSwitchNetwork.h"
#include "ProfileInput.h"
#include "SubscriberFile.h"

#include <QtTest>

Q_DECLARE_METATYPE(SubscriberProfile)

namespace {

// Builds a profile in which each text field holds characters that XML must escape (&, ", < and >)
// next to Cyrillic text. compose() therefore has to escape every one of them, and parse() has to
// restore them, for the round trip below to match.
SubscriberProfile technician()
{
    SubscriberProfile p;
    p.userId = QStringLiteral("tech-7");
    // Expected in the file as "Смена А;Связь &amp; ремонт;": each group is followed by a ';',
    // including the last one, and the space inside a name stays as written.
    p.groups = QStringList{QStringLiteral("Смена А"), QStringLiteral("Связь & ремонт")};
    // The Technician type is the one whose user line carries role="technician" and the non-empty
    // allow list "recordings;settings;control".
    p.type = SubscriberProfile::Technician;
    p.displayName = QStringLiteral("Иван \"Ключ\" & сын");
    // All four special characters appear here, so the expected value must show &amp;, &quot;, &lt;
    // and &gt; in that order.
    p.password = QStringLiteral("p&ss\"w<rd>");
    // Operators are written in list order; the second name again mixes & and double quotes inside
    // an attribute value.
    p.operators = {{QStringLiteral("Оператор Один"), QStringLiteral("+79001234567")},
                   {QStringLiteral("Smith & \"Co\""), QStringLiteral("2002")}};
    return p;
}

// The exact expected output of compose(technician()). Each nesting level adds four spaces, every
// line ends with '\n' including the last, and the Cyrillic text is compared as UTF-8 bytes.
const char *const technicianFile =
    "<?xml version=\"1.0\"?>\n"
    "<include>\n"
    "    <user id=\"tech-7\" groups=\"Смена А;Связь &amp; ремонт;\" role=\"technician\" "
    "allow=\"recordings;settings;control\">\n"
    "        <params>\n"
    "            <param name=\"password\" value=\"p&amp;ss&quot;w&lt;rd&gt;\"/>\n"
    "        </params>\n"
    "        <variables>\n"
    "            <variable name=\"user_context\" value=\"default\"/>\n"
    "            <variable name=\"effective_caller_id_name\" value=\"Иван &quot;Ключ&quot; &amp; сын\"/>\n"
    "        </variables>\n"
    "        <operators>\n"
    "            <operator name=\"Оператор Один\" telephone=\"+79001234567\"/>\n"
    "            <operator name=\"Smith &amp; &quot;Co&quot;\" telephone=\"2002\"/>\n"
    "        </operators>\n"
    "    </user>\n"
    "</include>\n";

// Wraps the given attributes and inner markup in a minimal include/user document for the parse
// tests; with no inner markup the element is written as "<user ...></user>". The two-argument
// arg() fills %1 and %2 in a single pass, so a "%2" inside the attributes is not replaced by the
// inner text.
QString userElement(const QString &attributes, const QString &inner = QString())
{
    return QStringLiteral("<include>\n  <user %1>%2</user>\n</include>\n").arg(attributes, inner);
}

} // namespace

class tst_subscriberfile : public QObject
{
    Q_OBJECT

private slots:
    // A technician in two groups with two operators, every special character escaped.
    void technicianFileExactly()
    {
        // Compared as UTF-8 bytes, so a change in whitespace, escaping or attribute order fails
        // this test.
        const QString text = SubscriberFile::compose(technician());
        QCOMPARE(text.toUtf8(), QByteArray(technicianFile));
        // The file name given here is the one the error messages quote, as the texts in parse_data
        // show with /d/alice.xml.
        const SubscriberFile::Reading back = SubscriberFile::parse(text, QStringLiteral("tech-7"), "f.xml");
        QVERIFY2(back.ok(), qPrintable(back.error));
        // The round trip needs every field equal, including the order of groups and operators.
        QCOMPARE(back.profile, technician());
    }

    // Roles, the technician's rights, groups and operators by profile.
    void composedParts_data()
    {
        // Type 0 writes role="default" and 1 writes role="dispatcher", each with an empty allow;
        // -1 writes neither attribute.
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<int>("operators");
        QTest::addColumn<QString>("userLine");
        // With groups A and B the attribute is "A;B;", one separator after each name; with no
        // groups it is empty, not left out.
        QTest::newRow("subscriber") << 0 << QStringList{"A", "B"} << 0
                                    << R"(<user id="u" groups="A;B;" role="default" allow="">)";
        QTest::newRow("dispatcher, no groups")
            << 1 << QStringList() << 1 << R"(<user id="u" groups="" role="dispatcher" allow="">)";
        QTest::newRow("no type: no role, no rights")
            << -1 << QStringList{"A"} << 0 << R"(<user id="u" groups="A;">)";
    }
    void composedParts()
    {
        QFETCH(int, type);
        QFETCH(QStringList, groups);
        QFETCH(int, operators);
        QFETCH(QString, userLine);
        SubscriberProfile p;
        p.userId = QStringLiteral("u");
        p.type = type;
        p.groups = groups;
        for (int i = 0; i < operators; ++i)
            p.operators.append({QStringLiteral("n"), QStringLiteral("1")});
        const QStringList lines = SubscriberFile::compose(p).split('\n');
        QCOMPARE(lines.value(2), "    " + userLine);
        // The operators element is written only when there is at least one operator.
        QCOMPARE(lines.contains("        <operators>"), operators > 0);
        // The context comes before the name, always.
        const int context = lines.indexOf(R"(            <variable name="user_context" value="default"/>)");
        QVERIFY(context > 0);
        QVERIFY(lines.value(context + 1).contains("effective_caller_id_name"));
        // The loud-alarm device is never part of the file.
        QVERIFY(!lines.join('\n').contains("alarm"));
    }

    // expected is the id the caller asks for. error is empty on success, and the last three
    // columns are the profile fields read back.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");

        // Given for text in which no start element can be read: an empty string or plain text.
        const QString noStart = "Ошибка парсинга файла /d/alice.xml: отсутствует стартовый тэг";
        // Given for a root element without a complete user element inside it.
        const QString noChild = "Неверный XML-файл с информацией о настройках пользователя";
        // %1 is replaced by the id found in the file, which is empty when the user element has no
        // id attribute.
        const QString otherId =
            "Неожиданный идентификатор пользователя в файле /d/alice.xml: ожидалось alice, "
            "найдено %1";
        QTest::newRow("empty text") << ""
                                    << "alice" << noStart << QStringList() << -1 << "";
        QTest::newRow("not XML") << "alice: 1234"
                                 << "alice" << noStart << QStringList() << -1 << "";
        QTest::newRow("lone root") << "<include/>"
                                   << "alice" << noChild << QStringList() << -1 << "";
        QTest::newRow("root with text only") << "<include>text</include>"
                                             << "alice" << noChild << QStringList() << -1 << "";
        // The user element is opened but never closed, so its groups attribute is not kept either:
        // on any error the whole profile stays default.
        QTest::newRow("cut short after the user") << "<include>\n<user id=\"alice\" groups=\"A;\">\n<params>"
                                                  << "alice" << noChild << QStringList() << -1 << "";
        // Ids are compared case-sensitively, so "Alice" does not match alice.
        QTest::newRow("id in another letter case")
            << userElement(R"(id="Alice")") << "alice" << otherId.arg("Alice") << QStringList() << -1 << "";
        QTest::newRow("no id") << userElement(R"(groups="A;")") << "alice" << otherId.arg("") << QStringList()
                               << -1 << "";
        // Empty names between separators are dropped: "A;;B;" reads as A and B. The dispatcher
        // role reads as type 1.
        QTest::newRow("empty groups between")
            << userElement(R"(id="alice" groups="A;;B;" role="dispatcher")") << "alice"
            << "" << QStringList{"A", "B"} << 1 << "";
        // A last group without a trailing ';' is still read, and a missing role leaves the type at
        // -1.
        QTest::newRow("missing role") << userElement(R"(id="alice" groups="A")") << "alice"
                                      << "" << QStringList{"A"} << -1 << "";
        // Roles are matched case-sensitively, so "Default" leaves the type at -1 instead of 0.
        QTest::newRow("role in another letter case") << userElement(R"(id="alice" role="Default")") << "alice"
                                                     << "" << QStringList() << -1 << "";
        // Only effective_caller_id_name is taken, and its last occurrence wins, with &amp;
        // decoded. The technician role gives type 2, and the allow value does not change the
        // result.
        QTest::newRow("last name wins, other variables ignored")
            << userElement(
                   R"(id="alice" role="technician" allow="x")",
                   R"(<variables><variable name="effective_caller_id_name" value="A"/>)"
                   R"(<variable name="toll_allow" value="x"/>)"
                   R"(<variable name="effective_caller_id_name" value="Алиса &amp; Co"/></variables>)")
            << "alice"
            << "" << QStringList() << 2 << "Алиса & Co";
        // A directory file as the server ships it: other params and a pre-processed password.
        QTest::newRow("server's own file")
            << "<include>\n  <user id=\"alice\">\n    <params>\n"
               "      <param name=\"password\" value=\"$${default_password}\"/>\n"
               "      <param name=\"vm-password\" value=\"1000\"/>\n    </params>\n  </user>\n</include>\n"
            << "alice"
            << "" << QStringList() << -1 << "";
    }
    // On success the profile's id is the expected one. On failure the profile must equal a
    // default-constructed one, not hold a partial reading.
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        QFETCH(QStringList, groups);
        QFETCH(int, type);
        QFETCH(QString, name);
        const SubscriberFile::Reading r =
            SubscriberFile::parse(text, expected, QStringLiteral("/d/alice.xml"));
        QCOMPARE(r.error, error);
        QCOMPARE(r.profile.groups, groups);
        QCOMPARE(r.profile.type, type);
        QCOMPARE(r.profile.displayName, name);
        if (r.ok())
            QCOMPARE(r.profile.userId, expected);
        else
            QCOMPARE(r.profile, SubscriberProfile());
    }

    // The password is kept verbatim, $${...} included. An operator without a name attribute gets
    // an empty name and keeps its place in the list.
    void passwordAndOperatorsRead()
    {
        const SubscriberFile::Reading r = SubscriberFile::parse(
            userElement(R"(id="alice")",
                        R"(<params><param name="password" value="$${default_password}"/></params>)"
                        R"(<operators><operator name="A" telephone="1"/><operator telephone="2"/>)"
                        R"(</operators>)"),
            "alice", "f");
        QVERIFY(r.ok());
        QCOMPARE(r.profile.password, QStringLiteral("$${default_password}"));
        const QList<SubscriberProfile::Operator> operators{{"A", "1"}, {"", "2"}};
        QCOMPARE(r.profile.operators, operators);
    }

    // A template is accepted only with exactly one %1. A user name is refused if it is empty, is
    // "." or "..", or holds a slash or backslash. Each refusal returns a null QString.
    void fileName_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("file");
        QTest::newRow("default") << "/etc/freeswitch/directory/default/%1.xml"
                                 << "alice"
                                 << "/etc/freeswitch/directory/default/alice.xml";
        QTest::newRow("empty template") << ""
                                        << "alice" << QString();
        QTest::newRow("no %1: one file for all") << "/etc/freeswitch/directory/users.xml"
                                                 << "alice" << QString();
        QTest::newRow("two %1") << "/d/%1/%1.xml"
                                << "alice" << QString();
        QTest::newRow("slash in the name") << "/d/%1.xml"
                                           << "../etc/passwd" << QString();
        QTest::newRow("backslash in the name") << "/d/%1.xml"
                                               << "a\\b" << QString();
        QTest::newRow("dot") << "/d/%1.xml"
                             << "." << QString();
        QTest::newRow("dot dot") << "/d/%1"
                                 << ".." << QString();
        QTest::newRow("empty name") << "/d/%1.xml"
                                    << "" << QString();
        // Only the names "." and ".." as a whole are refused; dots inside a name are kept.
        QTest::newRow("dots inside are a name") << "/d/%1.xml"
                                                << "a..b"
                                                << "/d/a..b.xml";
    }
    void fileName()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, user);
        QFETCH(QString, file);
        QString problem;
        // problem is filled exactly when the result is null. An empty but non-null result would
        // count as success here.
        QCOMPARE(SubscriberFile::fileName(pattern, user, &problem), file);
        QCOMPARE(problem.isEmpty(), !file.isNull());
    }

    // The server pre-processes a directory file line by line before parsing it. Every value the checks
    // of the new-subscriber dialog accept is read by the server as it was written; what they refuse
    // would be changed, dropped, or leave a file that does not parse (and so every later reload fails).
    void serverReadsWhatTheChecksAccept_data()
    {
        // field selects which profile field takes value and which of the dialog's checks judges
        // it.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("login") << "login"
                               << "bob";
        // These rows vary the case and the text around the pre-processor's name.
        QTest::newRow("login naming the pre-processor") << "login"
                                                        << "X-Pre-Process";
        QTest::newRow("login naming the pre-processor, more after it") << "login"
                                                                       << "x-pre-process.7";
        QTest::newRow("name") << "name"
                              << "Борис \"Б\" & К° $5 {x}";
        QTest::newRow("name with a server variable") << "name"
                                                     << "Борис $${domain}";
        QTest::newRow("name naming the pre-processor") << "name"
                                                       << "Пост X-PRE-PROCESS";
        QTest::newRow("group") << "group"
                               << "Связь & ремонт";
        QTest::newRow("group naming the pre-processor") << "group"
                                                        << "Смена x-pre-process";
    }
    void serverReadsWhatTheChecksAccept()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        // Starts from a profile that passes every check, so the only value under test is the one
        // replaced below.
        SubscriberProfile p;
        p.userId = QStringLiteral("bob");
        p.type = SubscriberProfile::Subscriber;
        p.displayName = QStringLiteral("Борис");
        p.password = QStringLiteral("secret");
        p.groups = QStringList{QStringLiteral("Альфа")};
        QString problem;
        if (field == "login") {
            p.userId = value;
            problem = ProfileInput::loginProblem(value);
        } else if (field == "name") {
            p.displayName = value;
            problem = ProfileInput::displayNameProblem(value);
        } else {
            // The group is appended to Альфа, so the read-back list must hold both groups in
            // order.
            p.groups << value;
            problem = ProfileInput::writtenValueProblem(QStringLiteral("Группа"), value);
        }
        FreeSwitchNetwork::Subscriber read;
        // The variables map gives the server reading a value for domain, which is what a
        // $${domain} in a written value could be replaced with.
        const QString error = FreeSwitchNetwork::readDirectoryFile(
            SubscriberFile::compose(p), {{QStringLiteral("domain"), QStringLiteral("10.0.0.1")}}, &read);
        const bool readAsWritten =
            error.isEmpty() && read.id == p.userId && read.name == p.displayName && read.groups == p.groups;
        // The check and the server must agree both ways: an accepted value is read back unchanged,
        // and a refused one is not.
        QCOMPARE(readAsWritten, problem.isEmpty());
    }

    void userNameOfAddress()
    {
        // The user name is everything before the first '@', and the whole text when there is no
        // '@'.
        QCOMPARE(SubscriberFile::userNameOf("alice@host"), QStringLiteral("alice"));
        QCOMPARE(SubscriberFile::userNameOf("alice@host@x"), QStringLiteral("alice"));
        QCOMPARE(SubscriberFile::userNameOf("alice"), QStringLiteral("alice"));
    }
};

QTEST_GUILESS_MAIN(tst_subscriberfile)
#include "tst_subscriberfile.moc"
