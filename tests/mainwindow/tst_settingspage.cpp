// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page of the real main window: each editor stored into the configuration file (read
// back by a fresh XMLConfig) with the restart notices, cancelling, the effects that follow a save at
// once, refused values and a file that cannot be written; the microphone switch and the volume
// sliders; the phone-book page.
#include "ConferenceListModel.h"
#include "ErrorPanel.h"
#include "EslTestKit.h"
#include "Globals.h"
#include "MainWindow.h"
#include "ReadOnlyDirectory.h"
#include "RecordListModel.h"
#include "TestFiles.h"
#include "WindowFixture.h"
#include "XMLConfig.h"

#include <QAction>
#include <QAudioOutput>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTextCodec>
#include <QtTest>

#include <functional>
#include <memory>

using Edit = std::function<void(WindowFixture &)>;
using Probe = std::function<QString(const XMLConfig &)>;
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Probe)

namespace {

const QStringList directory{"100|Диспетчер|Смена|1|dispatcher", "2001|Борис|Альфа|0|", "2002|Анна|Альфа|1|"};
const QString borisWarning =
    QStringLiteral("Пользователь \"Борис\" <2001@127.0.0.1> не зарегистрирован в сети");

QString restartOne(const QString &item)
{
    return "Настройка " + item + " будет применена только после перезагрузки программы";
}

// The editors as the dispatcher uses them.
Edit type(const QString &name, const QString &text)
{
    return [name, text](WindowFixture &f) {
        auto *edit = f.find<QLineEdit>(name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        WindowFixture::typeText(edit, text);
    };
}
Edit empty(const QString &name)
{
    return type(name, QString());
}
Edit choose(const QString &name, const QString &item)
{
    return [name, item](WindowFixture &f) {
        auto *box = f.find<QComboBox>(name);
        box->setCurrentIndex(box->findText(item));
    };
}
// A check box or radio button clicked on its mark.
Edit click(const QString &name)
{
    return [name](WindowFixture &f) {
        QWidget *button = f.find(name);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    };
}
Edit both(const Edit &first, const Edit &second)
{
    return [first, second](WindowFixture &f) {
        first(f);
        second(f);
    };
}

QString fileOf(const WindowFixture &f)
{
    return f.dir.filePath(QStringLiteral("VelmarDispatcher.xml"));
}

QStringList boxTexts(const WindowFixture &f)
{
    QStringList out;
    for (const MessageBoxes::Box &box : f.boxes)
        out << box.text;
    return out;
}

bool settingsButtonsEnabled(const WindowFixture &f)
{
    bool all = true, any = false;
    for (int i = 0; i < 5; ++i)
        for (const QString &name : {QStringLiteral("saveButton%1"), QStringLiteral("cancelButton%1")}) {
            const bool enabled = f.find(name.arg(i))->isEnabled();
            all = all && enabled;
            any = any || enabled;
        }
    // The ten buttons are enabled and disabled together.
    return all && any;
}

bool settingsButtonsDisabled(const WindowFixture &f)
{
    for (int i = 0; i < 5; ++i)
        if (f.find(QStringLiteral("saveButton%1").arg(i))->isEnabled() ||
            f.find(QStringLiteral("cancelButton%1").arg(i))->isEnabled())
            return false;
    return true;
}

} // namespace

class tst_settingspage : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        f.reset(new WindowFixture);
        // The alarm's device stays unopened (most of a window's cost) unless a test switches the
        // alarm on.
        config.AlarmSound = false;
        f->network.addSubscribers(directory);
        QVERIFY(f->signIn());
    }
    void cleanup() { f.reset(); }

    // Each row edits the page and saves with one of the five Save buttons; the file is read back.
    void saveTable_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("notices");
        const QStringList none;
        const auto ports =
            Probe([](const XMLConfig &c) { return QStringLiteral("%1 %2").arg(c.SIPPort).arg(c.MediaPort); });
        const auto names = Probe([](const XMLConfig &c) {
            return QStringList{c.TelephoneGateway, c.PrimaryConferenceId, c.PrimaryConferenceDisplayName,
                               c.NewConferencePrefix}
                .join('|');
        });
        const auto delays = Probe([](const XMLConfig &c) {
            return QStringLiteral("%1 %2 %3 %4")
                .arg(c.AlarmDelay)
                .arg(c.CallTimeout)
                .arg(c.DisplayDisconnected)
                .arg(c.DisplayFailedCalls);
        });

        QTest::newRow("SIP port") << type("sipPortEdit", "5070") << ports << "5070 0"
                                  << QStringList{restartOne("SIP-порт")};
        QTest::newRow("SIP and media port")
            << both(type("sipPortEdit", "5070"), type("mediaPortEdit", "40000")) << ports << "5070 40000"
            << QStringList{
                   "Настройки SIP-порт,Медиапорт будут применены только после перезагрузки программы"};
        QTest::newRow("media port typed 12a3")
            << type("mediaPortEdit", "12a3") << ports << "0 123" << QStringList{restartOne("Медиапорт")};
        QTest::newRow("bind address manual")
            << both(click("manualBindRadio"), type("bindAddressEdit", " 10.0.0.7"))
            << Probe([](const XMLConfig &c) {
                   return (c.BindAddressAuto ? "auto " : "manual ") + c.BindAddress;
               })
            << "manual 10.0.0.7" << QStringList{restartOne("Локальный(bind) адрес")};
        QTest::newRow("registration period")
            << type("reregistrationEdit", "600")
            << Probe([](const XMLConfig &c) { return QString::number(c.SIPClientReregistration); }) << "600"
            << none;
        QTest::newRow("PSTN context")
            << type("pstnContextEdit", "gw-2") << names << "gw-2|0|Основная|конференция-" << none;
        QTest::newRow("conference names emptied")
            << both(both(empty("pstnContextEdit"), empty("primaryConferenceEdit")),
                    both(empty("primaryDisplayNameEdit"), empty("conferencePrefixEdit")))
            << names << "pstn|0||конференция-" << none;
        QTest::newRow("conference names in Cyrillic")
            << both(both(type("primaryConferenceEdit", "штаб"), type("primaryDisplayNameEdit", "Штаб смены")),
                    type("conferencePrefixEdit", "смена-"))
            << names << "pstn|штаб|Штаб смены|смена-" << none;
        QTest::newRow("connection mode")
            << choose("connectionModeCombo", "Принудительное")
            << Probe([](const XMLConfig &c) { return QString::number(c.SwitchToConference); }) << "3" << none;
        QTest::newRow("delays") << both(both(type("alarmDelayEdit", "15"), type("callTimeoutEdit", "45")),
                                        both(type("displayDisconnectedEdit", "7"),
                                             type("displayFailedEdit", "8")))
                                << delays << "15 45 7 8" << none;
        QTest::newRow("delays emptied")
            << both(both(empty("alarmDelayEdit"), empty("callTimeoutEdit")),
                    both(empty("displayDisconnectedEdit"), empty("displayFailedEdit")))
            << delays << "30 120 5 5" << none;
        QTest::newRow("appearance") << both(both(choose("phoneBookFontCombo", "20"),
                                                 choose("userSortCombo", "по uri")),
                                            both(both(click("showLogCheck"), click("showCursorCheck")),
                                                 click("showNumRegisteredCheck")))
                                    << Probe([](const XMLConfig &c) {
                                           return QStringLiteral("%1 %2 %3%4%5")
                                               .arg(c.PhoneBookFontSize)
                                               .arg(c.UserListSortMode)
                                               .arg(c.ShowLog)
                                               .arg(c.ShowCursor)
                                               .arg(c.ShowNumRegistered);
                                       })
                                    << "20 2 000" << none;
        QTest::newRow("miscellaneous")
            << both(both(type("watchedUsersEdit", " 2002  3001@127.0.0.1 "), click("alarmSoundCheck")),
                    type("userFileTemplateEdit", "/srv/directory/%1.xml"))
            << Probe([](const XMLConfig &c) {
                   return c.WarningForUser.join(',') + "|" + QString::number(c.AlarmSound) + "|" +
                          c.UserFileTemplate;
               })
            << "2002,3001@127.0.0.1|1|/srv/directory/%1.xml" << none;
        QTest::newRow("template emptied")
            << empty("userFileTemplateEdit") << Probe([](const XMLConfig &c) { return c.UserFileTemplate; })
            << "/etc/freeswitch/directory/default/%1.xml" << none;
    }
    void saveTable()
    {
        QFETCH(Edit, edit);
        QFETCH(Probe, probe);
        QFETCH(QString, stored);
        QFETCH(QStringList, notices);
        f->openWindow();
        f->trigger(QStringLiteral("Настройки программы"));
        QVERIFY(settingsButtonsDisabled(*f));
        edit(*f);
        QVERIFY(settingsButtonsEnabled(*f));
        // Any sub-page's Save button saves every sub-page.
        f->press(QStringLiteral("saveButton%1").arg(qHash(QString::fromUtf8(QTest::currentDataTag())) % 5));
        QCOMPARE(boxTexts(*f), notices);
        QVERIFY(settingsButtonsDisabled(*f));
        XMLConfig readBack(fileOf(*f));
        QVERIFY(readBack.Load());
        QCOMPARE(probe(readBack), stored);
        QCOMPARE(probe(config), stored);
    }

    // What the editors show after a save: ports as stored, a raised period, an emptied period left
    // empty (its placeholder shows the default).
    void editorsAfterSave_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("SIP port emptied") << "sipPortEdit"
                                          << ""
                                          << "";
        QTest::newRow("SIP port with leading zeros") << "sipPortEdit"
                                                     << "05070"
                                                     << "5070";
        QTest::newRow("period emptied") << "reregistrationEdit"
                                        << ""
                                        << "";
        QTest::newRow("period 60 raised") << "reregistrationEdit"
                                          << "60"
                                          << "120";
    }
    void editorsAfterSave()
    {
        QFETCH(QString, editor);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        config.SIPPort = 5060;
        f->openWindow();
        type(editor, typed)(*f);
        f->press(QStringLiteral("saveButton0"));
        QCOMPARE(f->find<QLineEdit>(editor)->text(), shown);
    }

    // Cancel puts every editor back to what is stored, device boxes and watched subscribers included,
    // and stores nothing.
    void cancelRestores()
    {
        config.BindAddressAuto = false;
        config.BindAddress = QStringLiteral("10.0.0.5");
        config.WarningForUser = QStringList{"2002"};
        f->openWindow();
        auto *systemBox = f->find<QComboBox>(QStringLiteral("systemDeviceCombo"));
        QVERIFY(systemBox->count() > 0);
        const QString systemShown = systemBox->currentText();
        QStringList shown;
        const auto editors = [this] {
            QStringList out;
            for (QLineEdit *edit : f->window->findChildren<QLineEdit *>())
                if (edit->parent() && !edit->objectName().isEmpty() && edit->objectName() != "filterLine")
                    out << edit->objectName() + "=" + edit->text() + (edit->isEnabled() ? "" : " (disabled)");
            for (QComboBox *box : f->window->findChildren<QComboBox *>())
                if (box->objectName().endsWith("Combo"))
                    out << box->objectName() + "=" + box->currentText();
            for (QAbstractButton *check : f->window->findChildren<QAbstractButton *>())
                if (check->isCheckable())
                    out << check->objectName() + "=" + QString::number(check->isChecked());
            out.sort();
            return out;
        };
        const QStringList stored = editors();

        for (const char *name :
             {"sipPortEdit", "mediaPortEdit", "reregistrationEdit", "pstnContextEdit",
              "primaryConferenceEdit", "primaryDisplayNameEdit", "conferencePrefixEdit", "alarmDelayEdit",
              "callTimeoutEdit", "displayDisconnectedEdit", "displayFailedEdit", "watchedUsersEdit",
              "userFileTemplateEdit", "bindAddressEdit"})
            type(name, "9")(*f);
        click("autoBindRadio")(*f);
        for (const char *name : {"externalUaCheck", "showLogCheck", "showCursorCheck",
                                 "showNumRegisteredCheck", "alarmSoundCheck"})
            click(name)(*f);
        choose("connectionModeCombo", "Вручную")(*f);
        choose("phoneBookFontCombo", "30")(*f);
        choose("userSortCombo", "по uri")(*f);
        systemBox->setCurrentIndex(
            systemBox->count() - 1 == systemBox->currentIndex() ? 0 : systemBox->count() - 1);
        QVERIFY(editors() != stored);
        QVERIFY(settingsButtonsEnabled(*f));

        f->press(QStringLiteral("cancelButton3"));
        // The address editor keeps its text when the automatic choice is put back; here it is manual.
        QCOMPARE(editors(), stored);
        QCOMPARE(systemBox->currentText(), systemShown);
        QVERIFY(settingsButtonsDisabled(*f));
        QVERIFY(f->boxes.isEmpty());
        QVERIFY(!QFileInfo::exists(fileOf(*f)));
        QCOMPARE(config.SIPPort, 0);
    }

    // Switching from manual to automatic and cancelling leaves the address editor's text as it was.
    void cancelKeepsTheAddressText()
    {
        f->openWindow();
        click("manualBindRadio")(*f);
        type("bindAddressEdit", "10.0.0.9")(*f);
        f->press(QStringLiteral("cancelButton0"));
        auto *address = f->find<QLineEdit>(QStringLiteral("bindAddressEdit"));
        QVERIFY(f->find<QRadioButton>(QStringLiteral("autoBindRadio"))->isChecked());
        QVERIFY(!address->isEnabled());
        QCOMPARE(address->text(), QStringLiteral("10.0.0.9"));
        QVERIFY(config.BindAddressAuto);
    }

    // A save takes effect at once: the log column, the phone book's text size, the watched
    // subscribers' warnings, and the primary conference in the conference list and the record titles.
    void immediateEffects()
    {
        f->openWindow();
        auto *panel = f->find<ErrorPanel>(QStringLiteral("errorPanel"));
        auto *logPanel = f->find(QStringLiteral("logPanel"));
        QVERIFY(!logPanel->isHidden());
        QVERIFY(panel->isHidden());
        recordModel->addLine({"1", "7", "100", "200", "штаб"}, RecordListModel::PageQuery);
        QCOMPARE(recordModel->index(0, 0).data().toString(), QStringLiteral("штаб"));

        click("showLogCheck")(*f);
        choose("phoneBookFontCombo", "30")(*f);
        type("watchedUsersEdit", "2001 2002")(*f);
        type("primaryConferenceEdit", "штаб")(*f);
        type("primaryDisplayNameEdit", "Штаб смены")(*f);
        f->press(QStringLiteral("saveButton1"));

        QVERIFY(logPanel->isHidden());
        auto *phoneBook = f->find<QPlainTextEdit>(QStringLiteral("phoneBookView"));
        phoneBook->ensurePolished();
        QCOMPARE(QFontInfo(phoneBook->font()).pixelSize(), 30);
        QVERIFY(!panel->isHidden());
        QCOMPARE(panel->text(), borisWarning);
        const QModelIndex first = f->console.conferences->index(0, 0);
        QCOMPARE(first.data(ConferenceListModel::ConferenceNameRole).toString(), QStringLiteral("штаб"));
        QCOMPARE(first.data().toString(), QStringLiteral("Штаб смены"));
        QCOMPARE(recordModel->index(0, 0).data().toString(), QStringLiteral("Штаб смены"));

        // Watching nobody withdraws the warning once it has been shown for its five seconds, which are
        // not waited for: the panel's timer is run out at once.
        type("watchedUsersEdit", "")(*f);
        click("showLogCheck")(*f);
        f->press(QStringLiteral("saveButton4"));
        QVERIFY(!logPanel->isHidden());
        auto *shownFor = f->find<QTimer>(QStringLiteral("minimumTimer"));
        shownFor->stop();
        QMetaObject::invokeMethod(shownFor, "timeout");
        QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), 30000);
        QVERIFY(f->boxes.isEmpty());
    }

    // A save gives the warning panel its alarm device: with the alarm switched off a warning is
    // silent; switched on with the platform's default output chosen (no name stored), the alarm
    // plays there. Qt names no default output in the test environment (it plays on ALSA, without a
    // sound server): the window is told to take the null device "testsink" for it.
    void alarmDeviceOnSave()
    {
        MainWindow::setPlatformOutputDeviceForTesting(QStringLiteral("testsink"));
        const auto restore = qScopeGuard([] { MainWindow::setPlatformOutputDeviceForTesting(QString()); });
        config.AlarmSound = true;
        config.SystemSoundDeviceName = QStringLiteral("default");
        f->openWindow();
        auto *panel = f->find<ErrorPanel>(QStringLiteral("errorPanel"));
        QCOMPARE(panel->alarmDevice(), QStringLiteral("default"));

        click("alarmSoundCheck")(*f);
        type("watchedUsersEdit", "2001")(*f);
        f->press(QStringLiteral("saveButton4"));
        QVERIFY(!config.AlarmSound);
        QCOMPARE(panel->text(), borisWarning);
        QVERIFY(!panel->alarmOutput());

        click("alarmSoundCheck")(*f);
        choose("systemDeviceCombo", QStringLiteral("testsink"))(*f);
        f->press(QStringLiteral("saveButton3"));
        QVERIFY(config.AlarmSound);
        QCOMPARE(config.SystemSoundDeviceName, QString());
        QCOMPARE(panel->alarmDevice(), QStringLiteral("testsink"));
        QTRY_COMPARE_WITH_TIMEOUT(panel->alarmOutput()->state(), QAudio::ActiveState, 20000);
        QVERIFY(f->boxes.isEmpty());
    }

    // A system that names no default output, the alarm on with no stored device: it cannot sound, and
    // the log says so.
    void alarmWithoutADefaultOutput()
    {
        MainWindow::setPlatformOutputDeviceForTesting(QStringLiteral(""));
        const auto restore = qScopeGuard([] { MainWindow::setPlatformOutputDeviceForTesting(QString()); });
        config.AlarmSound = true;
        config.SystemSoundDeviceName.clear();
        LogCapture log;
        f->openWindow();
        QVERIFY(!f->find<ErrorPanel>(QStringLiteral("errorPanel"))->alarmOutput());
        QVERIFY2(log.indexOf(QStringLiteral("MainAppFrameWindow3::applyAlarmDevice(): the system names no "
                                            "default sound output")) >= 0,
                 qPrintable(log.lines.join('\n')));
    }

    // Values that would change a server command, or that no number can hold, are refused: nothing is
    // stored, nothing written, and the buttons stay enabled for a correction.
    void refusedValues_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem");
        QTest::newRow("PSTN context with a blank")
            << "pstnContextEdit"
            << "pstn x"
            << "Поле «Контекст для вызова ТСОП»: недопустимое значение «pstn x»";
        QTest::newRow("overflowing period")
            << "reregistrationEdit"
            << "99999999999"
            << "Поле «Период регистрации»: недопустимое значение «99999999999»";
        QTest::newRow("overflowing call time-out")
            << "callTimeoutEdit"
            << "4294967296"
            << "Поле «Ожидание ответа перед завершением вызова»: недопустимое значение «4294967296»";
    }
    void refusedValues()
    {
        QFETCH(QString, editor);
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        f->openWindow();
        type("sipPortEdit", "5070")(*f);
        type(editor, typed)(*f);
        f->press(QStringLiteral("saveButton2"));
        QCOMPARE(boxTexts(*f), QStringList{"Настройки не сохранены:\n" + problem});
        QVERIFY(settingsButtonsEnabled(*f));
        QVERIFY(!QFileInfo::exists(fileOf(*f)));
        QCOMPARE(config.SIPPort, 0);
        QCOMPARE(config.TelephoneGateway, QStringLiteral("pstn"));
    }

    // A file that cannot be written is told; the old file stays whole and a later save writes it.
    void failedWrite()
    {
        f->openWindow();
        type("pstnContextEdit", "gw-1")(*f);
        f->press(QStringLiteral("saveButton0"));
        const QByteArray before = readTestFile(fileOf(*f));
        QVERIFY(before.contains("gw-1"));

        type("pstnContextEdit", "gw-2")(*f);
        type("sipPortEdit", "5070")(*f);
        {
            ReadOnlyDirectory readOnly(f->dir.path());
            QVERIFY(readOnly.holds());
            f->press(QStringLiteral("saveButton0"));
        }
        QCOMPARE(f->boxes.size(), 2);
        QVERIFY2(
            f->boxes.at(0).text.startsWith("Настройки применены, но не записаны в файл " + fileOf(*f) + ": "),
            qPrintable(f->boxes.at(0).text));
        QCOMPARE(f->boxes.at(0).icon, QMessageBox::Warning);
        QCOMPARE(f->boxes.at(1).text, restartOne("SIP-порт"));
        QVERIFY(settingsButtonsEnabled(*f));
        QCOMPARE(readTestFile(fileOf(*f)), before);

        f->boxes.clear();
        f->press(QStringLiteral("saveButton0"));
        QVERIFY(f->boxes.isEmpty());
        QVERIFY(settingsButtonsDisabled(*f));
        XMLConfig readBack(fileOf(*f));
        QVERIFY(readBack.Load());
        QCOMPARE(readBack.TelephoneGateway, QStringLiteral("gw-2"));
        QCOMPARE(readBack.SIPPort, 5070);
    }

    // Without a running SIP agent its device boxes are empty: a save keeps the stored names.
    void deviceNamesSurviveWithoutDeviceList()
    {
        config.InputSoundDeviceName = QStringLiteral("Headset mic");
        config.OutputSoundDeviceName = QStringLiteral("Speaker_B");
        f->openWindow();
        QCOMPARE(f->find<QComboBox>(QStringLiteral("inputDeviceCombo"))->count(), 0);
        QCOMPARE(f->find<QComboBox>(QStringLiteral("outputDeviceCombo"))->count(), 0);
        type("callTimeoutEdit", "60")(*f);
        f->press(QStringLiteral("saveButton3"));
        XMLConfig readBack(fileOf(*f));
        QVERIFY(readBack.Load());
        QCOMPARE(readBack.InputSoundDeviceName, QStringLiteral("Headset mic"));
        QCOMPARE(readBack.OutputSoundDeviceName, QStringLiteral("Speaker_B"));
        QCOMPARE(readBack.CallTimeout, 60);
    }

    // The microphone action mutes through the slider and un-mutes to the level it had.
    void microphoneSwitch_data()
    {
        QTest::addColumn<int>("configured");
        QTest::addColumn<int>("afterFirst");
        QTest::addColumn<int>("afterSecond");
        QTest::newRow("70: muted, then 70 again") << 70 << 0 << 70;
        QTest::newRow("0: un-muted to 100, then muted") << 0 << 100 << 0;
        QTest::newRow("150: muted, then the slider's most") << 150 << 0 << 100;
        // The slider shows 100 and the microphone is live: the switch mutes it.
        QTest::newRow("-5: muted, then the slider's most") << -5 << 0 << 100;
    }
    void microphoneSwitch()
    {
        QFETCH(int, configured);
        QFETCH(int, afterFirst);
        QFETCH(int, afterSecond);
        config.InputSoundDeviceVolume = configured;
        f->openWindow();
        auto *slider = f->find<QSlider>(QStringLiteral("inputVolumeSlider"));
        QAction *microphone = f->action(QStringLiteral("Выключить микрофон"));
        const auto icon = [microphone] { return microphone->property("iconResource").toString(); };
        const auto iconFor = [](int level) {
            return level != 0 ? QStringLiteral(":/Data/menu_mic-10.png")
                              : QStringLiteral(":/Data/menu_mic-mute.png");
        };
        const auto tipFor = [](int level) {
            return level != 0 ? QStringLiteral("Выключить микрофон") : QStringLiteral("Включить микрофон");
        };
        // The icon tells the level the slider shows from the start.
        QCOMPARE(icon(), iconFor(slider->value()));
        QCOMPARE(microphone->toolTip(), tipFor(slider->value()));
        for (const int level : {afterFirst, afterSecond}) {
            f->trigger(QStringLiteral("Выключить микрофон"));
            QCOMPARE(slider->value(), level);
            QCOMPARE(config.InputSoundDeviceVolume, level);
            QCOMPARE(icon(), iconFor(level));
            QCOMPARE(microphone->toolTip(), tipFor(level));
            QVERIFY(settingsButtonsEnabled(*f));
        }
        // Moved by hand to 0 and up again, the slider switches the icon too.
        slider->setValue(0);
        QCOMPARE(icon(), iconFor(0));
        slider->setValue(40);
        QCOMPARE(icon(), iconFor(40));
        QCOMPARE(microphone->toolTip(), tipFor(40));
    }

    // A configured level outside 0..100 shows the slider at 100 and no number, and stays configured
    // until the slider moves. The file holds levels of 0..100 only.
    void levelOutOfRange()
    {
        config.OutputSoundDeviceVolume = 150;
        config.SystemSoundDeviceVolume = 40;
        f->openWindow();
        auto *slider = f->find<QSlider>(QStringLiteral("outputVolumeSlider"));
        auto *label = f->find<QLabel>(QStringLiteral("outputVolumeLabel"));
        QCOMPARE(slider->value(), 100);
        QCOMPARE(label->text(), QStringLiteral("Громкость"));
        QVERIFY(f->find<QLabel>(QStringLiteral("systemVolumeLabel"))->text().endsWith(" 40%"));
        type("callTimeoutEdit", "60")(*f);
        f->press(QStringLiteral("saveButton0"));
        QCOMPARE(config.OutputSoundDeviceVolume, 150);
        // The file leaves such a level out: read back, it is the default.
        XMLConfig saved(fileOf(*f));
        QVERIFY(saved.Load());
        QCOMPARE(saved.OutputSoundDeviceVolume, 100);

        slider->setValue(55);
        QCOMPARE(config.OutputSoundDeviceVolume, 55);
        QVERIFY(label->text().startsWith(QStringLiteral("Громкость ")));
        QVERIFY(label->text().endsWith(QStringLiteral(" 55%")));
        QVERIFY(settingsButtonsEnabled(*f));
        f->press(QStringLiteral("saveButton0"));
        XMLConfig readBack(fileOf(*f));
        QVERIFY(readBack.Load());
        QCOMPARE(readBack.OutputSoundDeviceVolume, 55);
        QCOMPARE(readBack.SystemSoundDeviceVolume, 40);
    }

    // The phone-book page reads the file when it is opened and again only when the file changed; a
    // new text size applies at once.
    void phoneBookPage()
    {
        const QString path = f->dir.filePath(QStringLiteral("phonebook.txt"));
        config.PhoneBookPath = path;
        QTextCodec *previousCodec = localeCodec;
        localeCodec = QTextCodec::codecForName("KOI8-R");
        const auto restore = qScopeGuard([previousCodec] { localeCodec = previousCodec; });
        f->openWindow();
        auto *view = f->find<QPlainTextEdit>(QStringLiteral("phoneBookView"));
        auto *pages = f->find<QStackedWidget>(QStringLiteral("pageStack"));
        const auto open = [this] {
            f->trigger(QStringLiteral("Конференции"));
            f->trigger(QStringLiteral("Телефонный справочник"));
        };

        open();
        QCOMPARE(pages->currentIndex(), 4);
        QCOMPARE(view->toPlainText(), "Файл " + path + " Отсутствует");
        QVERIFY(view->isReadOnly());

        const QDateTime shownTime = QDateTime::currentDateTime().addSecs(-60);
        QVERIFY(writeTestFile(path, localeCodec->fromUnicode(QStringLiteral("Штаб 101\r\nДежурный 102"))));
        QVERIFY(setModified(path, shownTime));
        // While the page is shown nothing changes; opening it again reads the file.
        f->trigger(QStringLiteral("Телефонный справочник"));
        QCOMPARE(view->toPlainText(), "Файл " + path + " Отсутствует");
        open();
        QCOMPARE(view->toPlainText(), QStringLiteral("Штаб 101\nДежурный 102\n"));

        // Same modification time: not read again, although the bytes changed.
        QVERIFY(writeTestFile(path, localeCodec->fromUnicode(QStringLiteral("Другое 200\n"))));
        QVERIFY(setModified(path, shownTime));
        open();
        QCOMPARE(view->toPlainText(), QStringLiteral("Штаб 101\nДежурный 102\n"));
        QVERIFY(setModified(path, shownTime.addSecs(5)));
        open();
        QCOMPARE(view->toPlainText(), QStringLiteral("Другое 200\n"));

        // A new text size applies at once.
        f->trigger(QStringLiteral("Настройки программы"));
        choose("phoneBookFontCombo", "24")(*f);
        f->press(QStringLiteral("saveButton2"));
        view->ensurePolished();
        QCOMPARE(QFontInfo(view->font()).pixelSize(), 24);

        // A directory where the file should be cannot be opened.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        open();
        QCOMPARE(view->toPlainText(), "Ошибка открытия файл телефонной книги - " + path);
    }

private:
    std::unique_ptr<WindowFixture> f;
};

QTEST_MAIN(tst_settingspage)
#include "tst_settingspage.moc"
