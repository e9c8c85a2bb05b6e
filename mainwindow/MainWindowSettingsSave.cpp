// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page at work: its sub-pages, the editors showing the stored settings, the Save and
// Cancel buttons that any change enables, storing every editor with the effects that follow at once
// and the restart notice, and cancelling.
#include "MainWindow.h"

#include "ConferenceListModel.h"
#include "DoubleLineButton.h"
#include "Globals.h"
#include "MessageBoxes.h"
#include "RecordListModel.h"
#include "SipAgent.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QAudioDeviceInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>

namespace {

// Collects every entry's text in list order, so an empty combo gives an empty list; settingsForm
// uses it to pass each device combo's full choice list along with the current choice.
QStringList itemsOf(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

// Marks only the menu button at the same position as selected and clears the rest, then shows that
// page of the stack; settingsMenuButtons and settingsStack must list the sub-pages in the same
// order, and an index with no button leaves every button unselected.
void MainWindow::showSettingsSubPage(int index)
{
    for (int i = 0; i < settingsMenuButtons.size(); ++i)
        settingsMenuButtons.at(i)->setSelected(i == index);
    settingsStack->setCurrentIndex(index);
}

// The five sub-page buttons use the fixed indices 0 to 4: network, conferences, appearance, audio,
// miscellaneous, in the order the wiring table lists their buttons.
void MainWindow::ConnectionEditButtonPressed()
{
    showSettingsSubPage(0);
}

void MainWindow::ConferencesEditButtonPressed()
{
    showSettingsSubPage(1);
}

void MainWindow::AppearanceEditButtonPressed()
{
    showSettingsSubPage(2);
}

void MainWindow::AudioEditButtonPressed()
{
    showSettingsSubPage(3);
}

void MainWindow::MiscalleousButtonPressed()
{
    showSettingsSubPage(4);
}

// Every sub-page has its own Cancel and Save pair, and they are switched together, so a change
// made on one sub-page also enables the pairs on the other four.
void MainWindow::setSettingsButtonsEnabled(bool enabled)
{
    for (QPushButton *button : cancelButtons + saveButtons)
        button->setEnabled(enabled);
}

// Only enables the buttons; config stays unchanged until SaveSettingsPressed reads the editors.
void MainWindow::configurationChanged()
{
    setSettingsButtonsEnabled(true);
}

void MainWindow::MediaPortEdittextEdited(QString text)
{
    // setText is called only when SettingsRules::mediaPortTyped changed the text, so an accepted
    // keystroke leaves the cursor where it is; setText does not emit textEdited, so this slot is
    // not called again.
    const QString kept = SettingsRules::mediaPortTyped(text);
    if (kept != text)
        mediaPortEdit->setText(kept);
    configurationChanged();
}

// The two bind radios are kept opposite by hand: automatic locks the address editor, and manual
// (the other slot) unlocks it.
void MainWindow::AutoBindAddressSetupCheckboxclicked(bool checked)
{
    manualBindRadio->setChecked(!checked);
    bindAddressEdit->setEnabled(!checked);
    configurationChanged();
}

void MainWindow::ManualBindAddressSetupCheckboxclicked(bool checked)
{
    autoBindRadio->setChecked(!checked);
    bindAddressEdit->setEnabled(checked);
    configurationChanged();
}

// Only updates the caption: it does not call configurationChanged, and settingsForm does not read
// this slider, so moving it neither enables Save nor gets stored by it.
void MainWindow::InterfaceScalingSliderChanged(int value)
{
    // The caption is followed by the value and a percent sign, so 125 gives "…125%".
    interfaceScalingLabel->setText(QStringLiteral("Масштабирование интерфейса ") + QString::number(value) +
                                   QLatin1Char('%'));
}

// Refills every editor from config. Line-edit setText does not emit textEdited, but setChecked and
// setCurrentIndex emit toggled and currentIndexChanged when the state changes, and those signals
// are wired to configurationChanged, so callers that want the buttons off must disable them
// afterwards.
void MainWindow::showStoredSettings()
{
    autoBindRadio->setChecked(config.BindAddressAuto);
    manualBindRadio->setChecked(!config.BindAddressAuto);
    bindAddressEdit->setEnabled(!config.BindAddressAuto);
    // With automatic binding, the address editor keeps whatever text it already had; the stored
    // address is shown only for manual binding.
    if (!config.BindAddressAuto)
        bindAddressEdit->setText(config.BindAddress);
    sipPortEdit->setText(SettingsRules::portText(config.SIPPort));
    mediaPortEdit->setText(SettingsRules::portText(config.MediaPort));
    reregistrationEdit->setText(QString::number(config.SIPClientReregistration));
    pstnContextEdit->setText(config.TelephoneGateway);
    externalUaCheck->setChecked(config.ExternalUA);

    primaryConferenceEdit->setText(config.PrimaryConferenceId);
    primaryDisplayNameEdit->setText(config.PrimaryConferenceDisplayName);
    conferencePrefixEdit->setText(config.NewConferencePrefix);
    connectionModeCombo->setCurrentIndex(config.SwitchToConference);
    alarmDelayEdit->setText(QString::number(config.AlarmDelay));
    callTimeoutEdit->setText(QString::number(config.CallTimeout));
    displayDisconnectedEdit->setText(QString::number(config.DisplayDisconnected));
    displayFailedEdit->setText(QString::number(config.DisplayFailedCalls));

    // findText returns -1 for a size that is not listed, and qMax then picks entry 0; for example,
    // a stored 13 missing from the list shows the first entry, and that entry's text is what
    // settingsForm would pass on.
    phoneBookFontCombo->setCurrentIndex(
        qMax(0, phoneBookFontCombo->findText(QString::number(config.PhoneBookFontSize))));
    showLogCheck->setChecked(config.ShowLog);
    showCursorCheck->setChecked(config.ShowCursor);
    showNumRegisteredCheck->setChecked(config.ShowNumRegistered);
    userSortCombo->setCurrentIndex(config.UserListSortMode);

    // Watched users are shown separated by single spaces, so ["101", "102"] becomes "101 102".
    watchedUsersEdit->setText(config.WarningForUser.join(QLatin1Char(' ')));
    alarmSoundCheck->setChecked(config.AlarmSound);
    userFileTemplateEdit->setText(config.UserFileTemplate);
}

// Takes a raw snapshot of the editors as text, flags and indices, without parsing; checking and
// converting are left to SettingsRules::store. The device lists and the default device names go
// along with each current choice.
SettingsRules::Form MainWindow::settingsForm() const
{
    SettingsRules::Form form;
    form.bindAuto = autoBindRadio->isChecked();
    form.bindAddress = bindAddressEdit->text();
    form.sipPort = sipPortEdit->text();
    form.mediaPort = mediaPortEdit->text();
    form.reregistration = reregistrationEdit->text();
    form.gateway = pstnContextEdit->text();
    form.externalUA = externalUaCheck->isChecked();

    form.primaryConference = primaryConferenceEdit->text();
    form.primaryDisplayName = primaryDisplayNameEdit->text();
    form.conferencePrefix = conferencePrefixEdit->text();
    form.connectionMode = connectionModeCombo->currentIndex();
    form.alarmDelay = alarmDelayEdit->text();
    form.callTimeout = callTimeoutEdit->text();
    form.displayDisconnected = displayDisconnectedEdit->text();
    form.displayFailed = displayFailedEdit->text();

    form.phoneBookFontSize = phoneBookFontCombo->currentText();
    form.showLog = showLogCheck->isChecked();
    form.showCursor = showCursorCheck->isChecked();
    form.showNumRegistered = showNumRegisteredCheck->isChecked();
    form.sortMode = userSortCombo->currentIndex();

    form.inputDevices = itemsOf(inputDeviceCombo);
    form.inputDevice = inputDeviceCombo->currentText();
    form.outputDevices = itemsOf(outputDeviceCombo);
    form.outputDevice = outputDeviceCombo->currentText();
    form.systemDevices = itemsOf(systemDeviceCombo);
    form.systemDevice = systemDeviceCombo->currentText();
    // The agent reports its default devices as UTF-8 bytes; the system default comes from
    // platformOutputDevice, like the alarm's.
    form.defaultInputDevice = QString::fromUtf8(sipUA.defaultInputDeviceName());
    form.defaultOutputDevice = QString::fromUtf8(sipUA.defaultOutputDeviceName());
    form.defaultSystemDevice = platformOutputDevice();

    form.watchedUsers = watchedUsersEdit->text();
    form.alarmSound = alarmSoundCheck->isChecked();
    form.userFileTemplate = userFileTemplateEdit->text();
    return form;
}

void MainWindow::SaveSettingsPressed()
{
    // If store reports any problem, the method warns and returns before any widget, the agent or
    // the file is touched, and Save and Cancel stay enabled.
    const SettingsRules::Outcome outcome = SettingsRules::store(settingsForm(), config);
    if (!outcome.problems.isEmpty()) {
        MessageBoxes::warning(QString(), SettingsRules::refusedNotice(outcome.problems));
        return;
    }

    // What takes effect at once, in the order of the page.
    sipPortEdit->setText(SettingsRules::portText(config.SIPPort));
    // Both ports are shown again as store kept them, so typed text is replaced by its stored form.
    mediaPortEdit->setText(SettingsRules::portText(config.MediaPort));
    // The editor is rewritten only when the rules raised the typed period, and the agent is told
    // only when the stored period changed.
    if (outcome.reregistrationRaised)
        reregistrationEdit->setText(QString::number(config.SIPClientReregistration));
    if (outcome.reregistrationChanged)
        sipUA.setReregistrationPeriod(config.SIPClientReregistration);
    if (outcome.applyInputDevice)
        sipUA.setInputDevice(config.InputSoundDeviceName.toUtf8());
    if (outcome.applyOutputDevice)
        sipUA.setOutputDevice(config.OutputSoundDeviceName.toUtf8());
    // Runs every time, so turning the alarm on or off, or changing the system device, takes effect
    // at once.
    applyAlarmDevice();
    logPanel->setVisible(config.ShowLog);
    {
        // The blocker stops currentIndexChanged from reaching configurationChanged while the combo
        // is realigned with the stored size; the font is applied only after that.
        const QSignalBlocker quiet(phoneBookFontCombo);
        phoneBookFontCombo->setCurrentIndex(
            qMax(0, phoneBookFontCombo->findText(QString::number(config.PhoneBookFontSize))));
    }
    applyPhoneBookFontSize();
    // The group counters follow ShowNumRegistered when the tree is painted.
    userView.viewport()->update();
    // Starts or stops the internal agent only when the external-agent flag changed.
    if (outcome.externalUaSwitched)
        switchSipAgent();
    if (userModel)
        userModel->setMandatoryUserList(config.WarningForUser);

    // If writing fails, the settings applied above stay in effect and the buttons stay enabled, so
    // Save can be tried again; the warning names the file and the error.
    if (config.Save()) {
        setSettingsButtonsEnabled(false);
    } else {
        MessageBoxes::warning(QString(), QStringLiteral("Настройки применены, но не записаны в файл ") +
                                             config.filePath() + QStringLiteral(": ") + config.saveError());
    }
    // The restart notice appears whether the file was written or not, after any write warning.
    const QString notice = SettingsRules::restartNotice(outcome.restartItems);
    if (!notice.isEmpty())
        MessageBoxes::warning(QString(), notice);

    // The conference list, the record titles and the connection mode follow the primary conference.
    if (conferenceModel)
        conferenceModel->configChanged();
    if (recordModel)
        recordModel->configChanged();
    // Called unconditionally, as the closing step of every accepted save.
    dispatcherLeftConference();
}

// Reads the already stored ExternalUA flag. If it is set, the internal agent is destroyed.
// Otherwise the agent is started, and if that fails the method warns with the agent's initError
// and stops before devices, volumes or the account are set.
void MainWindow::switchSipAgent()
{
    if (config.ExternalUA) {
        qDebug("deactivating SIP UA...");
        sipUA.destroy();
        return;
    }
    qDebug("activating SIP UA...");
    if (!sipUA.init()) {
        MessageBoxes::warning(QString(), QStringLiteral("Ошибка инициализации SIP юзер-агента: %1")
                                             .arg(QString::fromUtf8(sipUA.initError)));
        return;
    }
    // The devices and levels of the agent that runs now, as a start of the window would set them.
    listSoundDevices();
    selectStoredDevices(true);
    sipUA.setInputVolume(config.InputSoundDeviceVolume);
    sipUA.setOutputVolume(config.OutputSoundDeviceVolume);
    addSipAccount();
}

// The editors and device choices are reset to the stored ones. The buttons are switched off last,
// because the resets can emit toggled and currentIndexChanged into configurationChanged. The
// volume sliders are not reset, since they store their level as they move.
void MainWindow::CancelSettingsChangePressed()
{
    showStoredSettings();
    selectStoredDevices(false);
    setSettingsButtonsEnabled(false);
}
