// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page's decisions apart from its widgets: what each editor stores (with the defaults
// of emptied editors and the values that are refused), which changes need a restart and how that is
// told, the media-port typing rule, the volume labels, and the phone-book page's text of its file.
#include "MainWindow.h"
#include "PhoneBookFile.h"
#include "SettingsRules.h"
#include "TestFiles.h"
#include "XMLConfig.h"

#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <functional>

using Form = SettingsRules::Form;
using Outcome = SettingsRules::Outcome;
using Edit = std::function<void(Form &, XMLConfig &)>;
using Probe = std::function<QString(const XMLConfig &, const Outcome &)>;
// QFETCH can only read column types known to Qt's meta-type system, so both std::function aliases
// are declared here before any data column uses them.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Probe)

namespace {

// The form as the page shows the stored settings, with the SIP agent's and the platform's devices.
Form shownForm(const XMLConfig &c)
{
    // Fills the form the way the page would from the stored settings, so that a row which changes
    // nothing on the form stores back exactly what it started from.
    Form f;
    f.bindAuto = c.BindAddressAuto;
    // In automatic mode the address editor is shown empty, although the stored address is kept;
    // "manual to automatic keeps the address" relies on this.
    f.bindAddress = c.BindAddressAuto ? QString() : c.BindAddress;
    // Ports go through SettingsRules::portText so the form carries the same text the page shows,
    // rather than a plain QString::number.
    f.sipPort = SettingsRules::portText(c.SIPPort);
    f.mediaPort = SettingsRules::portText(c.MediaPort);
    f.reregistration = QString::number(c.SIPClientReregistration);
    f.gateway = c.TelephoneGateway;
    f.externalUA = c.ExternalUA;
    f.primaryConference = c.PrimaryConferenceId;
    f.primaryDisplayName = c.PrimaryConferenceDisplayName;
    f.conferencePrefix = c.NewConferencePrefix;
    f.connectionMode = c.SwitchToConference;
    f.alarmDelay = QString::number(c.AlarmDelay);
    f.callTimeout = QString::number(c.CallTimeout);
    f.displayDisconnected = QString::number(c.DisplayDisconnected);
    f.displayFailed = QString::number(c.DisplayFailedCalls);
    f.phoneBookFontSize = QString::number(c.PhoneBookFontSize);
    f.showLog = c.ShowLog;
    f.showCursor = c.ShowCursor;
    f.showNumRegistered = c.ShowNumRegistered;
    f.sortMode = c.UserListSortMode;
    f.inputDevices = QStringList{"Mic", "Headset mic"};
    // An unnamed stored device shows as the first listed device, "Mic". That is also the default
    // below, so an untouched form chooses the default.
    f.inputDevice = c.InputSoundDeviceName.isEmpty() ? QStringLiteral("Mic") : c.InputSoundDeviceName;
    f.outputDevices = QStringList{"Speaker_A", "Speaker_B"};
    f.outputDevice =
        c.OutputSoundDeviceName.isEmpty() ? QStringLiteral("Speaker_A") : c.OutputSoundDeviceName;
    f.systemDevices = QStringList{"default", "testsink"};
    f.systemDevice = c.SystemSoundDeviceName.isEmpty() ? QStringLiteral("default") : c.SystemSoundDeviceName;
    // The defaults let store turn a choice of the default device back into an empty stored name,
    // as the "defaults chosen" row expects ("|||").
    f.defaultInputDevice = QStringLiteral("Mic");
    f.defaultOutputDevice = QStringLiteral("Speaker_A");
    f.defaultSystemDevice = QStringLiteral("default");
    // The editor shows the watched subscribers separated by blanks; settingsText joins them with
    // '|' instead, so a wrong split still shows when lists are compared.
    f.watchedUsers = c.WarningForUser.join(QLatin1Char(' '));
    f.alarmSound = c.AlarmSound;
    f.userFileTemplate = c.UserFileTemplate;
    return f;
}

// Every stored setting the page edits, as text.
QStringList settingsText(const XMLConfig &c)
{
    // The automatic flag and the bind address share one entry. The list is compared whole, so its
    // order only has to match itself; it is used by "nothing changed" and by refused, which checks
    // that nothing was stored.
    return {QString::number(c.BindAddressAuto) + c.BindAddress,
            QString::number(c.SIPPort),
            QString::number(c.MediaPort),
            QString::number(c.SIPClientReregistration),
            c.TelephoneGateway,
            QString::number(c.ExternalUA),
            c.PrimaryConferenceId,
            c.PrimaryConferenceDisplayName,
            c.NewConferencePrefix,
            QString::number(c.SwitchToConference),
            QString::number(c.AlarmDelay),
            QString::number(c.CallTimeout),
            QString::number(c.DisplayDisconnected),
            QString::number(c.DisplayFailedCalls),
            QString::number(c.PhoneBookFontSize),
            QString::number(c.ShowLog),
            QString::number(c.ShowCursor),
            QString::number(c.ShowNumRegistered),
            QString::number(c.UserListSortMode),
            c.InputSoundDeviceName,
            c.OutputSoundDeviceName,
            c.SystemSoundDeviceName,
            c.WarningForUser.join(QLatin1Char('|')),
            QString::number(c.AlarmSound),
            c.UserFileTemplate};
}

} // namespace

// Data-driven tests of SettingsRules, MainWindow::volumeLabelText and PhoneBookFile. Each *_data
// slot supplies the rows, and the slot of the same name without the suffix runs one row at a time.
class tst_settingsrules : public QObject
{
    Q_OBJECT

private slots:
    // Each row edits the shown form (and may start from other stored settings) and saves.
    void store_data()
    {
        // edit prepares the stored settings and the form, probe turns the result into text, stored
        // is the text expected, and restart lists the restart items expected in their order.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("restart");
        // Wraps a probe that only reads the config, ignoring the Outcome, so that most rows need
        // not spell out the second parameter.
        const auto text = [](std::function<QString(const XMLConfig &)> f) {
            return Probe([f](const XMLConfig &c, const Outcome &) { return f(c); });
        };
        const auto bind = text([](const XMLConfig &c) {
            return (c.BindAddressAuto ? QStringLiteral("auto ") : QStringLiteral("manual ")) + c.BindAddress;
        });
        const auto ports =
            text([](const XMLConfig &c) { return QStringLiteral("%1 %2").arg(c.SIPPort).arg(c.MediaPort); });
        // Adds " changed" and " raised" after the stored period. For example, a typed 60 with a
        // different stored period gives "120 changed raised".
        const auto period = Probe([](const XMLConfig &c, const Outcome &o) {
            return QStringLiteral("%1%2%3")
                .arg(c.SIPClientReregistration)
                .arg(o.reregistrationChanged ? " changed" : "")
                .arg(o.reregistrationRaised ? " raised" : "");
        });
        const auto names = text([](const XMLConfig &c) {
            return QStringList{c.TelephoneGateway, c.PrimaryConferenceId, c.PrimaryConferenceDisplayName,
                               c.NewConferencePrefix}
                .join('|');
        });
        const auto delays = text([](const XMLConfig &c) {
            return QStringLiteral("%1 %2 %3 %4")
                .arg(c.CallTimeout)
                .arg(c.DisplayDisconnected)
                .arg(c.DisplayFailedCalls)
                .arg(c.AlarmDelay);
        });
        // The last field holds the two apply flags as digits, input then output; "11" means both
        // devices are applied and "00" means neither is.
        const auto devices = Probe([](const XMLConfig &c, const Outcome &o) {
            return QStringList{c.InputSoundDeviceName, c.OutputSoundDeviceName, c.SystemSoundDeviceName,
                               QString::number(o.applyInputDevice) + QString::number(o.applyOutputDevice)}
                .join('|');
        });
        const auto none = QStringList();

        // An empty Edit makes store() skip editing altogether. The expected text comes from a
        // fresh default XMLConfig, so storing the untouched form must leave every setting at its
        // default and list no restart.
        QTest::newRow("nothing changed")
            << Edit() << text([](const XMLConfig &c) { return settingsText(c).join('|'); })
            << settingsText(XMLConfig(QString())).join('|') << none;

        // The bind address and the ports need a restart.
        QTest::newRow("automatic to manual") << Edit([](Form &f, XMLConfig &) {
            f.bindAuto = false;
            f.bindAddress = QStringLiteral(" 10.0.0.7 ");
        }) << bind << "manual 10.0.0.7" << QStringList{"Локальный(bind) адрес"};
        QTest::newRow("manual address changed") << Edit([](Form &f, XMLConfig &c) {
            c.BindAddressAuto = false;
            c.BindAddress = QStringLiteral("10.0.0.5");
            f.bindAuto = false;
            f.bindAddress = QStringLiteral("10.0.0.6");
        }) << bind << "manual 10.0.0.6" << QStringList{"Локальный(bind) адрес"};
        // Switching to automatic still counts as a bind change needing a restart, even though the
        // address itself stays 10.0.0.5.
        QTest::newRow("manual to automatic keeps the address") << Edit([](Form &f, XMLConfig &c) {
            c.BindAddressAuto = false;
            c.BindAddress = QStringLiteral("10.0.0.5");
            f.bindAuto = true;
            f.bindAddress = QStringLiteral("10.0.0.5");
        }) << bind << "auto 10.0.0.5" << QStringList{"Локальный(bind) адрес"};
        QTest::newRow("manual address emptied") << Edit([](Form &f, XMLConfig &c) {
            c.BindAddressAuto = false;
            c.BindAddress = QStringLiteral("10.0.0.5");
            f.bindAuto = false;
            // An editor holding only blanks stores an empty address while staying manual, and this
            // is still a restart item.
            f.bindAddress = QStringLiteral("  ");
        }) << bind << "manual " << QStringList{"Локальный(bind) адрес"};
        QTest::newRow("SIP port and media port") << Edit([](Form &f, XMLConfig &) {
            f.sipPort = QStringLiteral("5070");
            f.mediaPort = QStringLiteral("40000");
        }) << ports << "5070 40000" << QStringList{"SIP-порт", "Медиапорт"};
        // The emptied SIP port is stored as 0. The media port stays at its stored 0, so only the
        // SIP port appears as a restart item.
        QTest::newRow("ports emptied") << Edit([](Form &f, XMLConfig &c) {
            c.SIPPort = 5070;
            f.sipPort.clear();
        }) << ports << "0 0" << QStringList{"SIP-порт"};
        // store does not check the port range; 70000 is stored as typed and only marked for
        // restart.
        QTest::newRow("a port above 65535 is the agent's to refuse")
            << Edit([](Form &f, XMLConfig &) { f.sipPort = QStringLiteral("70000"); }) << ports << "70000 0"
            << QStringList{"SIP-порт"};

        // The registration period: at least 120 s, 3600 when emptied; a change applies at once.
        QTest::newRow("period changed") << Edit([](Form &f, XMLConfig &) { f.reregistration = "600"; })
                                        << period << "600 changed" << none;
        // The stored 600 makes the default 3600 a change, so the outcome reports " changed".
        QTest::newRow("period emptied") << Edit([](Form &f, XMLConfig &c) {
            c.SIPClientReregistration = 600;
            f.reregistration.clear();
        }) << period << "3600 changed" << none;
        // The period is raised to the lower bound of 120, and this also differs from the stored
        // value, so both flags are set.
        QTest::newRow("period 60 raised") << Edit([](Form &f, XMLConfig &) { f.reregistration = "60"; })
                                          << period << "120 changed raised" << none;
        // The stored period is already 120, so raising 0 to 120 sets only the raised flag.
        QTest::newRow("period 0 raised, unchanged") << Edit([](Form &f, XMLConfig &c) {
            c.SIPClientReregistration = 120;
            f.reregistration = "0";
        }) << period << "120 raised" << none;
        // 120 itself is accepted without raising, which shows that the lower bound is inclusive.
        QTest::newRow("period 120") << Edit([](Form &f, XMLConfig &) { f.reregistration = "120"; }) << period
                                    << "120 changed" << none;

        // Names: their defaults when emptied, the gateway trimmed; any script in conference names.
        QTest::newRow("names emptied") << Edit([](Form &f, XMLConfig &c) {
            c.TelephoneGateway = "gw";
            c.PrimaryConferenceId = "5";
            c.PrimaryConferenceDisplayName = "Основная";
            c.NewConferencePrefix = "x-";
            // A gateway of blanks counts as emptied after trimming. The expected defaults are
            // pstn, 0, an empty display name and конференция-.
            f.gateway = "  ";
            f.primaryConference.clear();
            f.primaryDisplayName.clear();
            f.conferencePrefix.clear();
        }) << names << "pstn|0||конференция-"
                                       << none;
        QTest::newRow("names set") << Edit([](Form &f, XMLConfig &) {
            // The blanks around the gateway are dropped, while the Cyrillic conference names are
            // stored as typed.
            f.gateway = " sip-gw ";
            f.primaryConference = "штаб_1";
            f.primaryDisplayName = "Штаб (ночь)";
            f.conferencePrefix = "смена-";
        }) << names << "sip-gw|штаб_1|Штаб (ночь)|смена-"
                                   << none;
        // Here the control character is removed from the display name and the rest is saved. In
        // the prefix the same character refuses the whole save, as refused_data shows.
        QTest::newRow("a character no file holds is left out")
            << Edit([](Form &f, XMLConfig &) { f.primaryDisplayName = QStringLiteral("Штаб\x01"); }) << names
            << "pstn|0|Штаб|конференция-" << none;
        // The probe order is call timeout, shown-disconnected, shown-failed, alarm delay. Each
        // emptied editor returns to its own default (120, 5, 5 and 30) instead of keeping the
        // stored 9.
        QTest::newRow("delays emptied") << Edit([](Form &f, XMLConfig &c) {
            c.CallTimeout = c.DisplayDisconnected = c.DisplayFailedCalls = c.AlarmDelay = 9;
            f.callTimeout.clear();
            f.displayDisconnected.clear();
            f.displayFailed.clear();
            f.alarmDelay.clear();
        }) << delays << "120 5 5 30" << none;
        // 0 is kept rather than replaced by the default, "007" reads as 7, and 2147483647 is the
        // largest value accepted; one more is refused in refused_data.
        QTest::newRow("delays set, 0 kept") << Edit([](Form &f, XMLConfig &) {
            f.callTimeout = "60";
            f.displayDisconnected = "0";
            f.displayFailed = "007";
            f.alarmDelay = "2147483647";
        }) << delays << "60 0 7 2147483647" << none;

        // Devices: the default is stored as no name; a box without devices keeps the stored name.
        QTest::newRow("devices chosen") << Edit([](Form &f, XMLConfig &) {
            f.inputDevice = "Headset mic";
            f.outputDevice = "Speaker_B";
            f.systemDevice = "testsink";
        }) << devices << "Headset mic|Speaker_B|testsink|11"
                                        << none;
        // Choosing the listed defaults stores empty names in place of the previous ones, and both
        // apply flags are still set.
        QTest::newRow("defaults chosen") << Edit([](Form &f, XMLConfig &c) {
            c.InputSoundDeviceName = "Headset mic";
            c.OutputSoundDeviceName = "Speaker_B";
            c.SystemSoundDeviceName = "testsink";
            f.inputDevice = "Mic";
            f.outputDevice = "Speaker_A";
            f.systemDevice = "default";
        }) << devices << "|||11" << none;
        // The system sounds follow the platform's default, not the SIP agent's.
        QTest::newRow("system device named like the agent's default") << Edit([](Form &f, XMLConfig &) {
            // "Speaker_A" is the agent's default output, but the system box's default is
            // "default", so the name is stored here.
            f.systemDevices << "Speaker_A";
            f.systemDevice = "Speaker_A";
        }) << devices << "||Speaker_A|11" << none;
        // With empty lists the stored names survive untouched, and the flags are "00": no device
        // is applied.
        QTest::newRow("no devices listed") << Edit([](Form &f, XMLConfig &c) {
            c.InputSoundDeviceName = "Headset mic";
            c.OutputSoundDeviceName = "Speaker_B";
            c.SystemSoundDeviceName = "testsink";
            f.inputDevices.clear();
            f.inputDevice.clear();
            f.outputDevices.clear();
            f.outputDevice.clear();
            f.systemDevices.clear();
            f.systemDevice.clear();
        }) << devices << "Headset mic|Speaker_B|testsink|00"
                                           << none;
        // The lists are still present, so an empty selection stores an empty input name. The
        // untouched output and system boxes show their defaults and store empty names too.
        QTest::newRow("no device selected") << Edit([](Form &f, XMLConfig &c) {
            c.InputSoundDeviceName = "Headset mic";
            f.inputDevice.clear();
        }) << devices << "|||11" << none;

        // Appearance, the agent switch and the watched subscribers.
        QTest::newRow("appearance") << Edit([](Form &f, XMLConfig &) {
            // The three switches are stored as 0 and appear together as "000" in the probe.
            f.phoneBookFontSize = "20";
            f.showLog = false;
            f.showCursor = false;
            f.showNumRegistered = false;
            f.sortMode = 2;
            f.connectionMode = 3;
        }) << text([](const XMLConfig &c) {
            return QStringLiteral("%1 %2%3%4 %5 %6")
                .arg(c.PhoneBookFontSize)
                .arg(c.ShowLog)
                .arg(c.ShowCursor)
                .arg(c.ShowNumRegistered)
                .arg(c.UserListSortMode)
                .arg(c.SwitchToConference);
        }) << "20 000 2 3" << none;
        // With no font size the default 12 is stored. With no connection choice (-1) the stored 2
        // is kept, and the sort mode reads 0.
        QTest::newRow("no font size or choice selected") << Edit([](Form &f, XMLConfig &c) {
            c.SwitchToConference = 2;
            f.phoneBookFontSize.clear();
            f.connectionMode = -1;
            f.sortMode = -1;
        }) << text([](const XMLConfig &c) {
            return QStringLiteral("%1 %2 %3")
                .arg(c.PhoneBookFontSize)
                .arg(c.SwitchToConference)
                .arg(c.UserListSortMode);
        }) << "12 2 0" << none;
        // The probe joins the stored switch and the outcome's externalUaSwitched flag, both
        // expected as 1.
        QTest::newRow("external agent switched") << Edit([](Form &f, XMLConfig &) {
            f.externalUA = true;
        }) << Probe([](const XMLConfig &c, const Outcome &o) {
            return QStringLiteral("%1 %2").arg(c.ExternalUA).arg(o.externalUaSwitched);
        }) << "1 1" << none;
        QTest::newRow("watched subscribers") << Edit([](Form &f, XMLConfig &c) {
            c.WarningForUser = QStringList{"3001"};
            // Runs of blanks separate names, and the token made only of \x02 is dropped. The
            // result replaces the stored "3001".
            f.watchedUsers = "  2001   2002@10.0.0.5 \x02 ";
        }) << text([](const XMLConfig &c) { return c.WarningForUser.join('|'); })
                                             << "2001|2002@10.0.0.5" << none;
        QTest::newRow("template and alarm") << Edit([](Form &f, XMLConfig &) {
            f.userFileTemplate = "/srv/dir/%1.xml";
            f.alarmSound = false;
        }) << text([](const XMLConfig &c) { return c.UserFileTemplate + QString::number(c.AlarmSound); })
                                            << "/srv/dir/%1.xml0" << none;
        // An emptied template returns to the default that a fresh XMLConfig holds.
        QTest::newRow("template emptied") << Edit([](Form &f, XMLConfig &c) {
            c.UserFileTemplate = "/srv/dir/%1.xml";
            f.userFileTemplate.clear();
        }) << text([](const XMLConfig &c) { return c.UserFileTemplate; })
                                          << XMLConfig(QString()).UserFileTemplate << none;
    }
    // Runs one store_data row: it prepares the config and the form, saves, and compares the probe
    // text and the restart items.
    void store()
    {
        QFETCH(Edit, edit);
        QFETCH(Probe, probe);
        QFETCH(QString, stored);
        QFETCH(QStringList, restart);
        XMLConfig c{QString()};
        Form form;
        // A default-constructed std::function converts to false, which is how the "nothing
        // changed" row is told apart.
        if (edit) {
            // The stored settings first, then what the editors show of them, then the editing.
            Form unused;
            edit(unused, c);
            form = shownForm(c);
            edit(form, c);
        } else {
            form = shownForm(c);
        }
        const Outcome outcome = SettingsRules::store(form, c);
        // Any problem here means the save was refused, so every reported problem is printed before
        // the row fails.
        QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join('\n')));
        QCOMPARE(probe(c, outcome), stored);
        // QStringList comparison is ordered, so store must report restart items in the order bind
        // address, SIP port, media port.
        QCOMPARE(outcome.restartItems, restart);
    }

    // Values that cannot be stored refuse the whole save and store nothing.
    void refused_data()
    {
        // Each row holds one value that makes the save fail, with the exact message expected for
        // it.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("problem");
        QTest::newRow("overflowing period")
            << Edit([](Form &f, XMLConfig &) { f.reregistration = "99999999999"; })
            << "Поле «Период регистрации»: недопустимое значение «99999999999»";
        // 4294967296 is 2^32, which is too large for a 32-bit unsigned value.
        QTest::newRow("overflowing SIP port") << Edit([](Form &f, XMLConfig &) { f.sipPort = "4294967296"; })
                                              << "Поле «SIP-порт»: недопустимое значение «4294967296»";
        // This is one more than 2147483647, the value store_data accepts.
        QTest::newRow("just above the largest number")
            << Edit([](Form &f, XMLConfig &) { f.alarmDelay = "2147483648"; })
            << "Поле «Ожидание ответа перед включением Громкого Боя»: "
               "недопустимое значение «2147483648»";
        QTest::newRow("not a number")
            << Edit([](Form &f, XMLConfig &) { f.callTimeout = "1e3"; })
            << "Поле «Ожидание ответа перед завершением вызова»: недопустимое значение «1e3»";
        // A leading minus is refused, while the media-port typing rule further down only drops the
        // sign.
        QTest::newRow("signed number") << Edit([](Form &f, XMLConfig &) { f.mediaPort = "-5"; })
                                       << "Поле «Медиапорт»: недопустимое значение «-5»";
        QTest::newRow("gateway with a blank")
            << Edit([](Form &f, XMLConfig &) { f.gateway = "pstn extra"; })
            << "Поле «Контекст для вызова ТСОП»: недопустимое значение «pstn extra»";
        QTest::newRow("gateway with a path")
            << Edit([](Form &f, XMLConfig &) { f.gateway = "sofia/gw"; })
            << "Поле «Контекст для вызова ТСОП»: недопустимое значение «sofia/gw»";
        // Braces, a comma and a control character refuse conference names, though the display name
        // only loses a control character.
        QTest::newRow("conference with a variable list")
            << Edit([](Form &f, XMLConfig &) { f.primaryConference = "0{x=1}"; })
            << "Поле «Имя основной конференции»: недопустимое значение «0{x=1}»";
        QTest::newRow("prefix with a second leg")
            << Edit([](Form &f, XMLConfig &) { f.conferencePrefix = "a,b-"; })
            << "Поле «Префикс новой конференции»: недопустимое значение «a,b-»";
        QTest::newRow("prefix with a control character")
            << Edit([](Form &f, XMLConfig &) { f.conferencePrefix = QStringLiteral("смена\x01"); })
            << QStringLiteral("Поле «Префикс новой конференции»: недопустимое значение «смена\x01»");
    }
    // Runs one refused_data row and checks that nothing at all was stored and that the notice
    // repeats the problem.
    void refused()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, problem);
        XMLConfig c{QString()};
        Form form = shownForm(c);
        // Setting two valid changes alongside the refused value means that a save which wrote any
        // field before refusing would show up in settingsText.
        form.watchedUsers = QStringLiteral("2001");
        form.sipPort = QStringLiteral("5070");
        edit(form, c);
        const QStringList before = settingsText(c);
        const Outcome outcome = SettingsRules::store(form, c);
        // Exactly one problem is expected; the valid changes add none.
        QCOMPARE(outcome.problems, QStringList{problem});
        QCOMPARE(settingsText(c), before);
        // The SIP port did change on the form, yet a refused save lists no restart.
        QVERIFY(outcome.restartItems.isEmpty());
        // The notice is a heading line followed by the problems.
        QCOMPARE(SettingsRules::refusedNotice(outcome.problems), "Настройки не сохранены:\n" + problem);
    }

    // One item takes the singular wording and several take the plural. Items are joined by commas
    // without blanks, in the order given.
    void restartNotice_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("notice");
        // An empty list gives a null QString, so the page can tell that there is nothing to
        // announce.
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("bind address alone")
            << QStringList{"Локальный(bind) адрес"}
            << "Настройка Локальный(bind) адрес будет применена только после перезагрузки программы";
        QTest::newRow("media port alone")
            << QStringList{"Медиапорт"}
            << "Настройка Медиапорт будет применена только после перезагрузки программы";
        QTest::newRow("both ports")
            << QStringList{"SIP-порт", "Медиапорт"}
            << "Настройки SIP-порт,Медиапорт будут применены только после перезагрузки программы";
        QTest::newRow("all three")
            << QStringList{"Локальный(bind) адрес", "SIP-порт", "Медиапорт"}
            << "Настройки Локальный(bind) адрес,SIP-порт,Медиапорт будут применены только после "
               "перезагрузки программы";
    }
    void restartNotice()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, notice);
        QCOMPARE(SettingsRules::restartNotice(items), notice);
    }

    // Only ASCII digits are kept. When the digits exceed 65535, these rows keep their first four
    // digits, as in 65536 → 6553 and 123456789012345 → 1234.
    void mediaPortTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("a port") << "40000"
                                << "40000";
        QTest::newRow("65535") << "65535"
                               << "65535";
        QTest::newRow("70000") << "70000"
                               << "7000";
        QTest::newRow("65536") << "65536"
                               << "6553";
        QTest::newRow("letters dropped") << "12a3"
                                         << "123";
        QTest::newRow("sign dropped") << "-5"
                                      << "5";
        // Removing the letter first leaves 70000, which is too large, so the result is cut to
        // 7000.
        QTest::newRow("digits above 65535 once the letter is gone") << "7000a0"
                                                                    << "7000";
        QTest::newRow("beyond any number") << "123456789012345"
                                           << "1234";
        // The middle character is a digit from another script; it is dropped like a letter,
        // leaving 42.
        QTest::newRow("other scripts' digits dropped") << QStringLiteral("4٣2") << "42";
    }
    void mediaPortTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(SettingsRules::mediaPortTyped(typed), kept);
    }

    // The microphone switch mutes a live microphone and gives a muted one its saved level back, for
    // every level the slider can show; a configured level outside 0..100 shows as 100.
    void microphoneSwitch_data()
    {
        // shown is the slider's level, saved the remembered level, level the new slider level, and
        // savedAfter the remembered level afterwards.
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("savedAfter");
        // A live microphone is set to 0 and its shown level becomes the saved one.
        QTest::newRow("live at 70: muted") << 70 << 0 << 0 << 70;
        QTest::newRow("live at 100, an old level saved") << 100 << 40 << 0 << 100;
        QTest::newRow("muted, 70 saved") << 0 << 70 << 70 << 0;
        // A muted microphone with a saved level outside 1..100 comes back at 100, and the saved
        // level is reset to 0.
        QTest::newRow("muted, nothing saved") << 0 << 0 << 100 << 0;
        QTest::newRow("muted, a negative level saved") << 0 << -5 << 100 << 0;
        QTest::newRow("muted, 150 saved") << 0 << 150 << 100 << 0;
        // sliderLevel maps -5 and 150 to 100, so these rows start live at 100 and save 100.
        QTest::newRow("configured -5 shows 100: muted") << SettingsRules::sliderLevel(-5) << -5 << 0 << 100;
        QTest::newRow("configured 150 shows 100: muted")
            << SettingsRules::sliderLevel(150) << 150 << 0 << 100;
    }
    void microphoneSwitch()
    {
        QFETCH(int, shown);
        QFETCH(int, saved);
        QFETCH(int, level);
        QFETCH(int, savedAfter);
        const SettingsRules::MicrophoneSwitch next = SettingsRules::microphoneSwitched(shown, saved);
        QCOMPARE(next.level, level);
        QCOMPARE(next.saved, savedAfter);
        // Levels inside 0..100, including 0, pass through sliderLevel unchanged.
        QCOMPARE(SettingsRules::sliderLevel(70), 70);
        QCOMPARE(SettingsRules::sliderLevel(0), 0);
    }

    // The level stands at the right end of the 320 px column; a level outside 0..100 shows no number.
    void volumeLabel_data()
    {
        // Levels 0, 7, 70 and 100 check the padding for one, two and three digits; 150 and -1 lie
        // outside the range.
        QTest::addColumn<int>("level");
        QTest::newRow("0") << 0;
        QTest::newRow("7") << 7;
        QTest::newRow("70") << 70;
        QTest::newRow("100") << 100;
        QTest::newRow("150") << 150;
        QTest::newRow("-1") << -1;
    }
    void volumeLabel()
    {
        QFETCH(int, level);
        // The application's default font is used, the same font the padding is computed with here.
        const QFontMetrics metrics{QFont()};
        const QString text = MainWindow::volumeLabelText(metrics, level);
        // Outside 0..100 the label is the bare word with no number.
        if (level < 0 || level > 100) {
            QCOMPARE(text, QStringLiteral("Громкость"));
            return;
        }
        const QString value = QString::number(level) + '%';
        QVERIFY(text.startsWith(QStringLiteral("Громкость ")));
        QVERIFY(text.endsWith(' ' + value));
        // SectionSkipEmpty treats any run of blanks as one separator, so the label holds exactly
        // two words with only blank padding between them.
        QCOMPARE(text.section(' ', 0, 0, QString::SectionSkipEmpty), QStringLiteral("Громкость"));
        QCOMPARE(text.section(' ', 1, 1, QString::SectionSkipEmpty), value);
        // The padding is made of whole blanks, so the width can fall short of 320 by up to one
        // blank. One pixel of rounding is allowed on either side.
        const int width = metrics.horizontalAdvance(text);
        // Widths of whole texts may round a pixel away from the sum of their parts.
        QVERIFY2(width <= 321 && width > 320 - metrics.horizontalAdvance(' ') - 1,
                 qPrintable(QString::number(width)));
    }

    // The page shows the file's lines each with a line feed, read only when the file changed.
    void phoneBookText()
    {
        // The directory is removed when the test ends, together with the file.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("phonebook.txt"));
        QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");

        // The path does not exist yet, so this QFileInfo describes a missing file.
        const QFileInfo missing(path);
        QCOMPARE(PhoneBookFile::text(missing, QFileInfo(), utf8), "Файл " + path + " Отсутствует");

        // writeTestFile writes the raw bytes as given, including CRLF line ends.
        QVERIFY(writeTestFile(path, "Штаб 101\r\nДежурный 102\r\n"));
        const QFileInfo crlf(path);
        // After a missing file, the file is read although nothing was shown of it.
        QCOMPARE(PhoneBookFile::text(crlf, missing, utf8), QStringLiteral("Штаб 101\nДежурный 102\n"));
        // Unchanged: nothing is read, the page keeps its text.
        QCOMPARE(PhoneBookFile::text(QFileInfo(path), crlf, utf8), std::nullopt);

        QVERIFY(writeTestFile(path, "Штаб 101\nДежурный 102"));
        // The modification time is moved 5 s past the earlier write, so that a rewrite within the
        // same second still looks changed.
        QVERIFY(setModified(path, crlf.lastModified().addSecs(5)));
        const QFileInfo noFinalLineFeed(path);
        // A last line without a line feed gets one.
        QCOMPARE(PhoneBookFile::text(noFinalLineFeed, crlf, utf8),
                 QStringLiteral("Штаб 101\nДежурный 102\n"));

        QVERIFY(writeTestFile(path, ""));
        QVERIFY(setModified(path, crlf.lastModified().addSecs(10)));
        // An empty file gives an empty string, not std::nullopt, so the page clears its text.
        QCOMPARE(PhoneBookFile::text(QFileInfo(path), noFinalLineFeed, utf8), QString());

        // The locale's codec decodes the file.
        QTextCodec *koi8 = QTextCodec::codecForName("KOI8-R");
        // The bytes are written in KOI8-R and decoded with the codec passed in, not with UTF-8.
        QVERIFY(writeTestFile(path, koi8->fromUnicode(QStringLiteral("Диспетчер 100\n"))));
        QCOMPARE(PhoneBookFile::text(QFileInfo(path), QFileInfo(), koi8), QStringLiteral("Диспетчер 100\n"));

        // A path that is no readable file.
        QCOMPARE(PhoneBookFile::text(QFileInfo(dir.path()), QFileInfo(), utf8),
                 "Ошибка открытия файл телефонной книги - " + dir.path());
    }
};

// QTEST_MAIN creates the application object that the widget and font tests need, then runs every
// private slot.
QTEST_MAIN(tst_settingsrules)
#include "tst_settingsrules.moc"
