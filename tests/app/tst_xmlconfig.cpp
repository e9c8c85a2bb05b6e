// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration file: where it lives, its load rules, what a save writes, remembered passwords.
#include "XMLConfig.h"

#include "EverySetting.h"
#include "ReadOnlyDirectory.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <sys/stat.h>

using Probe = std::function<QVariant(const XMLConfig &)>;
// Registers the std::function type with Qt's meta-type system. Without this,
// QTest::addColumn<Probe> and QFETCH(Probe, ...) could not hold a probe in a row of test data.
Q_DECLARE_METATYPE(Probe)

namespace {

// Opening with WriteOnly empties whatever the file held before, so a rewrite that is shorter
// leaves no tail behind. A failed QVERIFY or QCOMPARE in this helper returns from the helper only.
// The failure is still recorded, but the calling test goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// Wraps section fragments in an XML declaration and a root element, so a row can give just the
// sections it tests. The root name can be changed to show that Load ignores it, for example
// "config".
QByteArray document(const QByteArray &sections, const QByteArray &root = "root")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + sections + "</" + root + ">\n";
}

// Returns only the permission bits, because the 0777 mask strips the file type, so a regular file
// with st_mode 0100600 gives 0600. It returns -1 when stat fails, for example when the file does
// not exist.
int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Gives one string per account: the uri, then "|auto|" or "|manual|", then the password. For
// example "1002@h|auto|clear", or "1001@h|manual|" with an empty password. A whole account list
// can then be compared as a single QStringList in a QVariant.
QVariant accounts(const XMLConfig &c)
{
    QStringList list;
    for (const userInfo &u : c.Users)
        list << u.uri + (u.autoStart ? QStringLiteral("|auto|") : QStringLiteral("|manual|")) + u.password;
    return list;
}

// Every stored setting, by name, for comparing two configurations.
const QList<QPair<const char *, Probe>> &storedSettings()
{
    // Built once on first use. Each entry pairs the name used in failure messages with a reader
    // that turns one field into a QVariant, so two configurations can be compared setting by
    // setting. The Login* and EslPassword fields are not listed here.
    static const QList<QPair<const char *, Probe>> probes = {
        {"MonitorID", [](const XMLConfig &c) { return QVariant(c.MonitorID); }},
        {"LoginDialog xPos", [](const XMLConfig &c) { return QVariant(c.LoginDialogXPos); }},
        {"LoginDialog yPos", [](const XMLConfig &c) { return QVariant(c.LoginDialogYPos); }},
        {"MainWindow xPos", [](const XMLConfig &c) { return QVariant(c.MainWindowXPos); }},
        {"MainWindow yPos", [](const XMLConfig &c) { return QVariant(c.MainWindowYPos); }},
        {"WWindow", [](const XMLConfig &c) { return QVariant(c.WWindow); }},
        {"HWindow", [](const XMLConfig &c) { return QVariant(c.HWindow); }},
        {"WindowState", [](const XMLConfig &c) { return QVariant(c.WindowState); }},
        {"LastLoggedUser", [](const XMLConfig &c) { return QVariant(c.LastLoggedUser); }},
        {"Users", accounts},
        {"WarningForUser", [](const XMLConfig &c) { return QVariant(c.WarningForUser); }},
        {"TelephoneGateway", [](const XMLConfig &c) { return QVariant(c.TelephoneGateway); }},
        {"TestCallNumber", [](const XMLConfig &c) { return QVariant(c.TestCallNumber); }},
        {"AlarmDelay", [](const XMLConfig &c) { return QVariant(c.AlarmDelay); }},
        {"CallTimeout", [](const XMLConfig &c) { return QVariant(c.CallTimeout); }},
        {"DisplayDisconnected", [](const XMLConfig &c) { return QVariant(c.DisplayDisconnected); }},
        {"DisplayFailedCalls", [](const XMLConfig &c) { return QVariant(c.DisplayFailedCalls); }},
        {"SIPClientReregistration", [](const XMLConfig &c) { return QVariant(c.SIPClientReregistration); }},
        {"MediaPort", [](const XMLConfig &c) { return QVariant(c.MediaPort); }},
        {"ExternalUA", [](const XMLConfig &c) { return QVariant(c.ExternalUA); }},
        {"BindAddress Auto", [](const XMLConfig &c) { return QVariant(c.BindAddressAuto); }},
        {"BindAddress Address", [](const XMLConfig &c) { return QVariant(c.BindAddress); }},
        {"SIPPort", [](const XMLConfig &c) { return QVariant(c.SIPPort); }},
        {"PrimaryConferenceDisplayName",
         [](const XMLConfig &c) { return QVariant(c.PrimaryConferenceDisplayName); }},
        {"NewConferencePrefix", [](const XMLConfig &c) { return QVariant(c.NewConferencePrefix); }},
        {"UserFileTemplate", [](const XMLConfig &c) { return QVariant(c.UserFileTemplate); }},
        {"PrimaryConferenceId", [](const XMLConfig &c) { return QVariant(c.PrimaryConferenceId); }},
        {"SwitchToConference", [](const XMLConfig &c) { return QVariant(c.SwitchToConference); }},
        {"ShowLog", [](const XMLConfig &c) { return QVariant(c.ShowLog); }},
        {"ShowCursor", [](const XMLConfig &c) { return QVariant(c.ShowCursor); }},
        {"ShowNumRegistered", [](const XMLConfig &c) { return QVariant(c.ShowNumRegistered); }},
        {"UserListSortMode", [](const XMLConfig &c) { return QVariant(c.UserListSortMode); }},
        {"AlarmSound", [](const XMLConfig &c) { return QVariant(c.AlarmSound); }},
        {"InputSoundDeviceName", [](const XMLConfig &c) { return QVariant(c.InputSoundDeviceName); }},
        {"InputSoundDeviceVolume", [](const XMLConfig &c) { return QVariant(c.InputSoundDeviceVolume); }},
        {"OutputSoundDeviceName", [](const XMLConfig &c) { return QVariant(c.OutputSoundDeviceName); }},
        {"OutputSoundDeviceVolume", [](const XMLConfig &c) { return QVariant(c.OutputSoundDeviceVolume); }},
        {"SystemSoundDeviceName", [](const XMLConfig &c) { return QVariant(c.SystemSoundDeviceName); }},
        {"SystemSoundDeviceVolume", [](const XMLConfig &c) { return QVariant(c.SystemSoundDeviceVolume); }},
        {"PhoneBookPath", [](const XMLConfig &c) { return QVariant(c.PhoneBookPath); }},
        {"PhoneBookFontSize", [](const XMLConfig &c) { return QVariant(c.PhoneBookFontSize); }},
    };
    // The same static list is returned on every call, so tests that walk it see the settings in
    // this order.
    return probes;
}

// The exact bytes a configuration that was never loaded writes on Save. It is compared as text, so
// element order, attribute order, indentation and the final newline all matter. Absent from it:
// the sound device names, the ports and the bind address, which is left out when Auto is true.
const char *const defaultFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
    <LastStart>
        <LoginDialog MonitorID="-1" xPos="0" yPos="0"/>
        <LastLoggedUser></LastLoggedUser>
        <MainWindow WindowState="-1" xPos="0" yPos="0" WWindow="0" HWindow="0"/>
    </LastStart>
    <Environment>
        <ShowLog>true</ShowLog>
        <ShowCursor>true</ShowCursor>
        <ShowNumRegistered>true</ShowNumRegistered>
        <UserListSortMode>login</UserListSortMode>
        <PhoneBookPath>phonebook.txt</PhoneBookPath>
        <PhoneBookFontSize>14</PhoneBookFontSize>
    </Environment>
    <Connection>
        <TelephoneGateway>pstn</TelephoneGateway>
        <TestCallNumber>100</TestCallNumber>
        <AlarmDelay>30</AlarmDelay>
        <CallTimeout>120</CallTimeout>
        <SIPClientReregistration>3600</SIPClientReregistration>
        <ExternalUA>false</ExternalUA>
        <BindAddress Auto="true"/>
    </Connection>
    <Conference>
        <SwitchToConference>auto</SwitchToConference>
        <PrimaryConferenceDisplayName></PrimaryConferenceDisplayName>
        <NewConferencePrefix>конференция-</NewConferencePrefix>
        <DisplayDisconnected>5</DisplayDisconnected>
        <DisplayFailedCalls>5</DisplayFailedCalls>
        <PrimaryConferenceId>0</PrimaryConferenceId>
    </Conference>
    <Mixer>
        <InputSoundDevice InputSoundDeviceVolume="100"/>
        <OutputSoundDevice OutputSoundDeviceVolume="100"/>
        <SystemSoundDevice SystemSoundDeviceVolume="100"/>
        <AlarmSound>true</AlarmSound>
    </Mixer>
    <Users>
        <UserFileTemplate>/etc/freeswitch/directory/default/%1.xml</UserFileTemplate>
    </Users>
</root>
)";

} // namespace

// Every test function works on a file in a temporary directory of its own, set up by init. Most
// tests pass that path to the constructor so the real user configuration is never touched.
class tst_xmlconfig : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this before each test function and before each data row. Resetting the
    // unique_ptr deletes the previous QTemporaryDir, which removes its directory and everything in
    // it. So no file, key or mode setting carries over from one test to the next.
    void init()
    {
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
        // Only the file's path is chosen here; nothing is created. The tests that need a missing
        // file rely on this.
        path = dir->filePath(QStringLiteral("VelmarDispatcher.xml"));
    }

    // The file lives in the user's own writable config directory, made when missing.
    void locationIsTheUsersConfigDirectory()
    {
        // The configuration is constructed while XDG_CONFIG_HOME points at a directory that does
        // not exist yet, and the variable is restored at once. The later filePath comparison
        // therefore shows that the location is fixed at construction, not looked up again on save.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        const QString home = dir->filePath(QStringLiteral("not-yet/config"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
        XMLConfig config;
        qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(config.filePath(), home + QStringLiteral("/VelmarDispatcher.xml"));
        // Load fails because neither the file nor its directories exist yet. Save then has to
        // create both "not-yet" and "config" on the way.
        QVERIFY(!config.Load());
        config.Save();
        QVERIFY(QFileInfo::exists(config.filePath()));
    }

    void defaultSaveWritesEverySectionInOrder()
    {
        // No Load is called, so Save writes the constructor's defaults, which must match
        // defaultFile character for character.
        XMLConfig config(path);
        config.Save();
        QCOMPARE(QString::fromUtf8(readTestFile(path)), QString::fromUtf8(defaultFile));
        // Only the owner may read or write the file, because it can hold remembered passwords.
        QCOMPARE(modeOf(path), 0600);
        // The file written from defaults must itself count as loadable.
        QVERIFY(XMLConfig(path).Load());
    }

    void roundTripKeepsEverySetting()
    {
        XMLConfig saved(path);
        setEverything(saved);
        saved.Save();
        XMLConfig loaded(path);
        QVERIFY(loaded.Load());
        QVERIFY(loaded.IsLoaded());
        // probe.first names the setting that failed to survive the round trip in the failure
        // message.
        for (const auto &probe : storedSettings())
            QVERIFY2(probe.second(loaded) == probe.second(saved), probe.first);

        // Saving what was loaded gives the same file (the password's random nonce aside).
        const QByteArray first = readTestFile(path);
        // The second save starts from the loaded object. Each save protects the password with a
        // new nonce, so the regular expressions drop every Password="..." attribute before the two
        // files are compared. Everything else must come out byte for byte the same.
        loaded.Save();
        const QByteArray second = readTestFile(path);
        QCOMPARE(QString::fromUtf8(first).remove(QRegularExpression(QStringLiteral("Password=\"[^\"]*\""))),
                 QString::fromUtf8(second).remove(QRegularExpression(QStringLiteral("Password=\"[^\"]*\""))));
    }

    // Each row writes only its own fragment, so every setting it does not name keeps its default.
    // The probe reads back just the one value the row tests.
    void loadRules_data()
    {
        QTest::addColumn<QByteArray>("sections");
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<QVariant>("expected");
        const auto row = [](const char *name, const QByteArray &sections, Probe probe,
                            const QVariant &expected) {
            QTest::newRow(name) << sections << probe << expected;
        };
        const Probe gateway = [](const XMLConfig &c) { return QVariant(c.TelephoneGateway); };
        const Probe rereg = [](const XMLConfig &c) { return QVariant(c.SIPClientReregistration); };
        const Probe fontSize = [](const XMLConfig &c) { return QVariant(c.PhoneBookFontSize); };
        const Probe primaryId = [](const XMLConfig &c) { return QVariant(c.PrimaryConferenceId); };
        const Probe bind = [](const XMLConfig &c) {
            return QVariant(QStringLiteral("%1|%2").arg(c.BindAddressAuto).arg(c.BindAddress));
        };
        const Probe window = [](const XMLConfig &c) {
            return QVariant(QStringLiteral("%1 %2,%3 %4x%5")
                                .arg(c.WindowState)
                                .arg(c.MainWindowXPos)
                                .arg(c.MainWindowYPos)
                                .arg(c.WWindow)
                                .arg(c.HWindow));
        };

        row("gateway 192. becomes pstn",
            "<Connection><TelephoneGateway>192.168.0.5</TelephoneGateway></Connection>", gateway,
            QStringLiteral("pstn"));
        row("gateway other address kept",
            "<Connection><TelephoneGateway>10.0.0.192</TelephoneGateway></Connection>", gateway,
            QStringLiteral("10.0.0.192"));
        // 60 and a word both come out as 120, while 120 and 900 stay as written.
        row("reregistration 60 -> 120",
            "<Connection><SIPClientReregistration>60</SIPClientReregistration></Connection>", rereg, 120);
        row("reregistration not a number -> 120",
            "<Connection><SIPClientReregistration>soon</SIPClientReregistration></Connection>", rereg, 120);
        row("reregistration 120 kept",
            "<Connection><SIPClientReregistration>120</SIPClientReregistration></Connection>", rereg, 120);
        row("reregistration 900 kept",
            "<Connection><SIPClientReregistration>900</SIPClientReregistration></Connection>", rereg, 900);
        // A non-number here gives 0 instead of the default 30. The font size row below behaves
        // differently: its non-number keeps the default 14.
        row(
            "alarm delay not a number -> 0", "<Connection><AlarmDelay>x</AlarmDelay></Connection>",
            [](const XMLConfig &c) { return QVariant(c.AlarmDelay); }, 0);
        row("font size not a number unchanged",
            "<Environment><PhoneBookFontSize>big</PhoneBookFontSize></Environment>", fontSize, 14);
        row("font size read", "<Environment><PhoneBookFontSize>18</PhoneBookFontSize></Environment>",
            fontSize, 18);
        // PrimaryConferenceId is held as text. An empty element gives "0", whereas an empty
        // TestCallNumber keeps its default "100".
        row("empty primary id -> 0", "<Conference><PrimaryConferenceId/></Conference>", primaryId,
            QStringLiteral("0"));
        row("primary id 3", "<Conference><PrimaryConferenceId>3</PrimaryConferenceId></Conference>",
            primaryId, QStringLiteral("3"));
        row(
            "empty text element unchanged", "<Connection><TestCallNumber></TestCallNumber></Connection>",
            [](const XMLConfig &c) { return QVariant(c.TestCallNumber); }, QStringLiteral("100"));
        row(
            "alarm sound false", "<Mixer><AlarmSound>false</AlarmSound></Mixer>",
            [](const XMLConfig &c) { return QVariant(c.AlarmSound); }, false);
        // "yes" does not count as true. The default file writes booleans as true and false.
        row(
            "bool other word is false", "<Environment><ShowLog>yes</ShowLog></Environment>",
            [](const XMLConfig &c) { return QVariant(c.ShowLog); }, false);
        // Neither port is in defaultFile, and with no element for them both read as 0.
        row(
            "ports absent -> 0", "<Connection></Connection>",
            [](const XMLConfig &c) { return QVariant(c.MediaPort + c.SIPPort); }, 0);
        // The %1 of a bool formats as 1 or 0. When Auto is missing it counts as false and the
        // address is read. When Auto is true, the address is dropped even if it is given.
        row("bind auto false without address", "<Connection><BindAddress Auto=\"false\"/></Connection>", bind,
            QStringLiteral("0|"));
        row("bind auto absent is false", "<Connection><BindAddress Address=\"10.0.0.1\"/></Connection>", bind,
            QStringLiteral("0|10.0.0.1"));
        row("bind auto true ignores address",
            "<Connection><BindAddress Auto=\"true\" Address=\"10.0.0.1\"/></Connection>", bind,
            QStringLiteral("1|"));
        // The sort mode is read from a word. "uri" gives 2, while the capitalised "URI" is not
        // recognised and leaves the default 0 (written as "login").
        row(
            "sort mode word", "<Environment><UserListSortMode>uri</UserListSortMode></Environment>",
            [](const XMLConfig &c) { return QVariant(c.UserListSortMode); }, 2);
        row(
            "sort mode unknown unchanged",
            "<Environment><UserListSortMode>URI</UserListSortMode></Environment>",
            [](const XMLConfig &c) { return QVariant(c.UserListSortMode); }, 0);
        // "forced" gives 3. "always" is unknown and leaves the default 1, which the default file
        // writes as "auto".
        row(
            "switch mode forced", "<Conference><SwitchToConference>forced</SwitchToConference></Conference>",
            [](const XMLConfig &c) { return QVariant(c.SwitchToConference); }, 3);
        row(
            "switch mode unknown unchanged",
            "<Conference><SwitchToConference>always</SwitchToConference></Conference>",
            [](const XMLConfig &c) { return QVariant(c.SwitchToConference); }, 1);
        // All five MainWindow attributes are read into their fields.
        row("window attributes",
            "<LastStart><MainWindow WindowState=\"2\" xPos=\"5\" yPos=\"6\" WWindow=\"800\" "
            "HWindow=\"600\"/></LastStart>",
            window, QStringLiteral("2 5,6 800x600"));
        // WindowState "max" keeps its default -1 and xPos "a" keeps 0. The missing yPos and
        // HWindow stay 0, while the valid WWindow is still read: a bad attribute does not stop the
        // others.
        row("window attributes not numbers",
            "<LastStart><MainWindow WindowState=\"max\" xPos=\"a\" WWindow=\"800\"/></LastStart>", window,
            QStringLiteral("-1 0,0 800x0"));
        // The bad MonitorID keeps its default -1, yet xPos on the same element is read.
        row(
            "dialog screen not a number",
            "<LastStart><LoginDialog MonitorID=\"one\" xPos=\"7\"/></LastStart>",
            [](const XMLConfig &c) {
                return QVariant(QStringLiteral("%1 %2").arg(c.MonitorID).arg(c.LoginDialogXPos));
            },
            QStringLiteral("-1 7"));
        // The expected text starts with a space because the absent output device name stays empty.
        // The volume "loud" keeps its default 100, and the input device's name and volume are both
        // read.
        row(
            "volume not a number unchanged, name absent empty",
            "<Mixer><OutputSoundDevice OutputSoundDeviceVolume=\"loud\"/><InputSoundDevice "
            "InputSoundDeviceName=\"Mic\" InputSoundDeviceVolume=\"40\"/></Mixer>",
            [](const XMLConfig &c) {
                return QVariant(QStringLiteral("%1 %2 %3 %4")
                                    .arg(c.OutputSoundDeviceName)
                                    .arg(c.OutputSoundDeviceVolume)
                                    .arg(c.InputSoundDeviceName)
                                    .arg(c.InputSoundDeviceVolume));
            },
            QStringLiteral(" 100 Mic 40"));
        // The blank address is skipped and " 1001@h " is trimmed. The password "p" is dropped
        // because AutoStart is false. A password without the enc1: prefix is taken as clear text
        // and trimmed, so " clear " becomes "clear".
        row("accounts: empty address skipped, trimmed, password only with autostart",
            "<Users><User sip-uri=\"  \" AutoStart=\"true\"/><User sip-uri=\" 1001@h \" AutoStart=\"false\" "
            "Password=\"p\"/>"
            "<User sip-uri=\"1002@h\" AutoStart=\"true\" Password=\" clear \"/></Users>",
            accounts, QStringList{QStringLiteral("1001@h|manual|"), QStringLiteral("1002@h|auto|clear")});
        // The second Users section replaces the accounts, so a@h is gone. Watched subscribers from
        // both sections add up, and the empty WarningForUser adds nothing. A User without
        // AutoStart counts as manual.
        row(
            "second Users section restarts accounts, watched accumulate",
            "<Users><User sip-uri=\"a@h\"/><WarningForUser>1@h</WarningForUser></Users>"
            "<Users><User sip-uri=\"b@h\"/><WarningForUser>2@h</WarningForUser><WarningForUser/></Users>",
            [](const XMLConfig &c) { return QVariant(accounts(c).toStringList() + c.WarningForUser); },
            QStringList{QStringLiteral("b@h|manual|"), QStringLiteral("1@h"), QStringLiteral("2@h")});
        // Sections are found by name at any depth, not only directly under the root.
        row(
            "section nested deeper", "<wrap><Connection><CallTimeout>7</CallTimeout></Connection></wrap>",
            [](const XMLConfig &c) { return QVariant(c.CallTimeout); }, 7);
        // XML entities in text are decoded on load: &amp; gives &, &lt; gives <, &gt; gives >.
        row(
            "escaped text",
            "<Environment><PhoneBookPath>a &amp; b &lt;1&gt;.txt</PhoneBookPath></Environment>",
            [](const XMLConfig &c) { return QVariant(c.PhoneBookPath); }, QStringLiteral("a & b <1>.txt"));
        // CallTimeout inside the unknown element Other is not read and stays at 120. The known
        // DisplayFailedCalls that follows is still read.
        row(
            "unknown elements skipped",
            "<Conference><Other><CallTimeout>1</CallTimeout></Other><DisplayFailedCalls>8</"
            "DisplayFailedCalls></Conference>",
            [](const XMLConfig &c) {
                return QVariant(QStringLiteral("%1 %2").arg(c.CallTimeout).arg(c.DisplayFailedCalls));
            },
            QStringLiteral("120 8"));
    }
    // Every row must load successfully before its single value is checked.
    void loadRules()
    {
        QFETCH(QByteArray, sections);
        QFETCH(Probe, probe);
        QFETCH(QVariant, expected);
        writeFile(path, document(sections));
        XMLConfig config(path);
        QVERIFY(config.Load());
        QCOMPARE(probe(config), expected);
    }

    // The root is named "config" instead of "root", and the section under it is still read.
    void rootNameIsNotExamined()
    {
        writeFile(path, document("<Connection><CallTimeout>45</CallTimeout></Connection>", "config"));
        XMLConfig config(path);
        QVERIFY(config.Load());
        QCOMPARE(config.CallTimeout, 45);
    }

    // Missing, empty, plain-text and declaration-only files. None of them has a root element to
    // read.
    void unreadableFileLeavesDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("not xml") << QByteArray("CallTimeout=5\n") << true;
        QTest::newRow("declaration only") << QByteArray("<?xml version=\"1.0\"?>\n") << true;
    }
    // defaults is built from the same path but never loaded. Comparing every stored setting with
    // it shows that a failed Load changed nothing.
    void unreadableFileLeavesDefaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        if (exists)
            writeFile(path, content);
        XMLConfig config(path);
        QVERIFY(!config.Load());
        QVERIFY(!config.IsLoaded());
        const XMLConfig defaults(path);
        for (const auto &probe : storedSettings())
            QVERIFY2(probe.second(config) == probe.second(defaults), probe.first);
    }

    // A file cut short by an interrupted write keeps what came before the cut, and reading ends.
    void fileCutShort_data()
    {
        QTest::addColumn<QByteArray>("cutBefore");
        QTest::addColumn<Probe>("cutSetting");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("between sections")
            << QByteArray("<Conference>")
            << Probe([](const XMLConfig &c) { return QVariant(c.SwitchToConference); }) << QVariant(1);
        QTest::newRow("inside a text value") << QByteArray("ference-x<") << Probe([](const XMLConfig &c) {
            return QVariant(c.NewConferencePrefix);
        }) << QVariant(QStringLiteral("конференция-"));
        QTest::newRow("inside an attribute") << QByteArray("5\"/>") << Probe([](const XMLConfig &c) {
            return QVariant(c.OutputSoundDeviceName + QString::number(c.OutputSoundDeviceVolume));
        }) << QVariant(QStringLiteral("100"));
    }
    // The saved file is rebuilt from setEverything, then truncated and reloaded. Load must still
    // report success for a file that stops in the middle.
    void fileCutShort()
    {
        QFETCH(QByteArray, cutBefore);
        QFETCH(Probe, cutSetting);
        QFETCH(QVariant, expected);
        XMLConfig saved(path);
        setEverything(saved);
        // Makes the marker "ference-x<" occur inside the prefix's text. Cutting there leaves
        // "<NewConferencePrefix>con" open in the file, and the default must win over that partial
        // text.
        saved.NewConferencePrefix = QStringLiteral("conference-x");
        saved.Save();
        const QByteArray full = readTestFile(path);
        // indexOf returns -1 when the marker is missing, so the check on the next line also stops
        // a marker that is absent.
        const int cut = full.indexOf(cutBefore);
        QVERIFY(cut > 0);
        writeFile(path, full.left(cut));

        XMLConfig loaded(path);
        QVERIFY(loaded.Load());
        // Read before the cut.
        QCOMPARE(loaded.WWindow, 1024);
        QCOMPARE(loaded.PhoneBookPath, saved.PhoneBookPath);
        QCOMPARE(loaded.CallTimeout, 60);
        QCOMPARE(loaded.MediaPort, 40000);
        // The setting at the cut keeps its default, never half a value; so does everything after it.
        QCOMPARE(cutSetting(loaded), expected);
        // Users is the last section written, so every cut falls before it. That means no accounts
        // and the template's default, taken from a fresh unloaded object.
        QVERIFY(loaded.Users.isEmpty());
        QCOMPARE(loaded.UserFileTemplate, XMLConfig(path).UserFileTemplate);
    }

    // The remembered password is in the file only in protected form; the key is the user's own.
    void protectedPasswordNeverInClear()
    {
        // The Cyrillic and punctuation characters make it clear that neither the UTF-8 bytes nor
        // their base64 form reach the file.
        const QString password = QStringLiteral("Секрет-42!");
        XMLConfig saved(path);
        saved.Users = {{QStringLiteral("1001@h"), true, password}};
        saved.Save();
        const QByteArray file = readTestFile(path);
        // The "enc1:" prefix marks the protected form, and it is what Load uses to tell it apart
        // from clear text.
        QVERIFY(file.contains("Password=\"enc1:"));
        QVERIFY(!file.contains(password.toUtf8()));
        QVERIFY(!file.contains(password.toUtf8().toBase64()));
        // The key lives beside the configuration file and, like it, is readable by the owner only.
        const QFileInfo key(saved.keyFilePath());
        QVERIFY(key.exists());
        QCOMPARE(key.absolutePath(), QFileInfo(path).absolutePath());
        QCOMPARE(modeOf(key.filePath()), 0600);

        XMLConfig loaded(path);
        QVERIFY(loaded.Load());
        QCOMPARE(loaded.Users.value(0).password, password);

        // The same key serves later saves.
        const QByteArray keyBytes = readTestFile(saved.keyFilePath());
        loaded.Save();
        QCOMPARE(readTestFile(saved.keyFilePath()), keyBytes);
    }

    // Four kinds of damage: a different key, no key at all, one changed character of the value,
    // and a value shortened to its first four characters.
    void passwordThatCannotBeReadLoadsEmpty_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("another key") << "key";
        QTest::newRow("key file gone") << "nokey";
        QTest::newRow("value altered") << "value";
        QTest::newRow("value cut short") << "short";
    }
    void passwordThatCannotBeReadLoadsEmpty()
    {
        QFETCH(QString, damage);
        XMLConfig saved(path);
        saved.Users = {{QStringLiteral("1001@h"), true, QStringLiteral("secret")}};
        saved.Save();
        QByteArray file = readTestFile(path);
        // start is the offset just after "enc1:", which is five characters long. If "enc1:" began
        // at offset 100, the value would begin at 105.
        const int start = file.indexOf("enc1:") + 5;
        if (damage == QLatin1String("key"))
            writeFile(saved.keyFilePath(), QByteArray(32, 'k'));
        else if (damage == QLatin1String("nokey"))
            QVERIFY(QFile::remove(saved.keyFilePath()));
        else if (damage == QLatin1String("value"))
            file[start + 30] = file[start + 30] == 'A' ? 'B' : 'A';
        else
            file.remove(start + 4, file.indexOf('"', start) - start - 4);
        writeFile(path, file);

        XMLConfig loaded(path);
        // The two debug lines Load prints in this case are expected and kept out of the test
        // output.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Loading config from")));
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("remembered password cannot be read")));
        // An unreadable password does not make Load fail. The account stays, with auto start on
        // and an empty password.
        QVERIFY(loaded.Load());
        QCOMPARE(accounts(loaded).toStringList(), QStringList{QStringLiteral("1001@h|auto|")});
    }

    // Files of earlier versions hold the password in clear; it is read, and protected at the next save.
    void legacyClearPassword()
    {
        // The value has no enc1: prefix, so Load takes it as a password kept in clear.
        writeFile(
            path,
            document("<Users><User sip-uri=\"1001@h\" AutoStart=\"true\" Password=\"old-clear\"/></Users>"));
        XMLConfig config(path);
        QVERIFY(config.Load());
        QCOMPARE(config.Users.value(0).password, QStringLiteral("old-clear"));
        config.Save();
        // After the save the clear text is gone from the file, but the reload shows the protected
        // form still gives back the same password.
        QVERIFY(!readTestFile(path).contains("old-clear"));
        XMLConfig again(path);
        QVERIFY(again.Load());
        QCOMPARE(again.Users.value(0).password, QStringLiteral("old-clear"));
    }

    // A password only reaches the file when the account starts by itself. When nothing needs
    // protecting, no key file is made.
    void noPasswordWithoutAutoStart()
    {
        XMLConfig saved(path);
        saved.Users = {{QStringLiteral("1001@h"), false, QStringLiteral("secret")}};
        saved.Save();
        QVERIFY(!readTestFile(path).contains("Password"));
        QVERIFY(!QFileInfo::exists(saved.keyFilePath()));
    }

    // A save that cannot write says so and leaves the file that was there as it was.
    void failedSaveLeavesTheFile()
    {
        // The first save works and leaves saveError empty, giving a known file to compare against
        // later.
        XMLConfig saved(path);
        saved.CallTimeout = 60;
        QVERIFY(saved.Save());
        QVERIFY(saved.saveError().isEmpty());
        const QByteArray before = readTestFile(path);
        saved.CallTimeout = 90;
        {
            // The block's braces limit the read-only state. The successful save after it shows the
            // directory can be written again.
            ReadOnlyDirectory readOnly(dir->path());
            QVERIFY(readOnly.holds());
            QVERIFY(!saved.Save());
            QVERIFY(!saved.saveError().isEmpty());
        }
        // The failed save must not have touched the file, which still holds CallTimeout 60. The
        // next save then writes 90.
        QCOMPARE(readTestFile(path), before);
        QVERIFY(saved.Save());
        XMLConfig loaded(path);
        QVERIFY(loaded.Load());
        QCOMPARE(loaded.CallTimeout, 90);
    }

    // Characters a file cannot hold are left out, so that one such value never stops a save.
    void storableText_data()
    {
        // The kept characters are those XML 1.0 allows. Tab, line feed, carriage return, DEL and a
        // full surrogate pair are kept. Other control characters, NUL, U+FFFE, U+FFFF and lone
        // surrogates are dropped.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << "Смена 2 (ночь)"
                               << "Смена 2 (ночь)";
        QTest::newRow("tab, line feed, carriage return kept") << "a\tb\nc\rd"
                                                              << "a\tb\nc\rd";
        // The literal is split into pieces because "\x01b" in one piece would read b as another
        // hex digit of the same escape.
        QTest::newRow("control characters") << QString::fromUtf8("a\x01"
                                                                 "b\x1f"
                                                                 "c\x7f")
                                            << "abc\x7f";
        // NUL is put in through QChar because a string literal would end at it.
        QTest::newRow("nul") << QString(QChar(0)) + "x"
                             << "x";
        QTest::newRow("not characters") << QString(QChar(0xFFFE)) + "y" + QString(QChar(0xFFFF)) << "y";
        QTest::newRow("surrogate pair kept")
            << QString::fromUcs4(U"\U0001F4DE") << QString::fromUcs4(U"\U0001F4DE");
        QTest::newRow("lone surrogates") << QString(QChar(0xD800)) + "z" + QString(QChar(0xDC00)) << "z";
    }
    void storableText()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QCOMPARE(XMLConfig::storableText(text), stored);
    }

    // One field holds a control character and another U+FFFF. The save must still succeed, with
    // only those characters stripped, and a field with ordinary text must come back unchanged.
    void unstorableValueDoesNotStopTheSave()
    {
        XMLConfig saved(path);
        saved.PrimaryConferenceDisplayName = QStringLiteral("Основная\x01");
        saved.LastLoggedUser = QString(QChar(0xFFFF)) + QStringLiteral("100@10.0.0.5");
        saved.UserFileTemplate = QStringLiteral("/srv/users/%1.xml");
        QVERIFY(saved.Save());
        XMLConfig loaded(path);
        QVERIFY(loaded.Load());
        QCOMPARE(loaded.PrimaryConferenceDisplayName, QStringLiteral("Основная"));
        QCOMPARE(loaded.LastLoggedUser, QStringLiteral("100@10.0.0.5"));
        QCOMPARE(loaded.UserFileTemplate, QStringLiteral("/srv/users/%1.xml"));
    }

    // ClearConnectionData empties the login address, user, host and both passwords, but keeps
    // LastLoggedUser.
    void clearConnectionData()
    {
        XMLConfig config(path);
        config.LoginUri = QStringLiteral("1001@h");
        config.LoginUser = QStringLiteral("1001");
        config.LoginHost = QStringLiteral("h");
        config.LoginPassword = QStringLiteral("p");
        config.EslPassword = QStringLiteral("e");
        config.LastLoggedUser = QStringLiteral("1001@h");
        config.ClearConnectionData();
        QVERIFY(config.LoginUri.isEmpty() && config.LoginUser.isEmpty() && config.LoginHost.isEmpty());
        QVERIFY(config.LoginPassword.isEmpty() && config.EslPassword.isEmpty());
        QCOMPARE(config.LastLoggedUser, QStringLiteral("1001@h"));
        // Never stored.
        config.LoginPassword = QStringLiteral("db-secret");
        config.EslPassword = QStringLiteral("esl-secret");
        config.Save();
        QVERIFY(!readTestFile(path).contains("secret"));
    }

    // Spaces, angle brackets and a lowercase "sip:" are stripped, but a capital "SIP:" stays as
    // part of the user. Exactly one @ is required, with something on each side of it; "<@b>" fails
    // because nothing is left before the @.
    void parseUri_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("userAtHost");
        QTest::newRow("plain") << "1001@pbx" << true << "1001"
                               << "pbx"
                               << "1001@pbx";
        QTest::newRow("angle brackets and sip:") << " <sip:1001@pbx> " << true << "1001"
                                                 << "pbx"
                                                 << "1001@pbx";
        QTest::newRow("capital SIP: kept") << "SIP:1001@pbx" << true << "SIP:1001"
                                           << "pbx"
                                           << "SIP:1001@pbx";
        QTest::newRow("two at signs") << "a@b@c" << false << ""
                                      << ""
                                      << "";
        QTest::newRow("no at sign") << "1001" << false << ""
                                    << ""
                                    << "";
        QTest::newRow("too short") << "<@b>" << false << ""
                                   << ""
                                   << "";
        QTest::newRow("empty") << "   " << false << ""
                               << ""
                               << "";
    }
    void parseUri()
    {
        QFETCH(QString, uri);
        QFETCH(bool, ok);
        QString user, host, userAtHost;
        QCOMPARE(XMLConfig::ParseURI(uri, user, host, userAtHost), ok);
        // When parsing fails, nothing is said about the output strings, so they are not checked.
        if (!ok)
            return;
        QTEST(user, "user");
        QTEST(host, "host");
        QTEST(userAtHost, "userAtHost");
    }

private:
    // Held by pointer so init can replace it before each test, which deletes the previous
    // directory.
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};

// GUILESS_MAIN starts the tests under a QCoreApplication, without any display.
QTEST_GUILESS_MAIN(tst_xmlconfig)
#include "tst_xmlconfig.moc"
