// SPDX-License-Identifier: GPL-3.0-or-later
// Sound in the main window: the three volume sliders, which apply and store their level at once, the
// toolbar's microphone switch, the two sound tests and the SIP agent's registration errors.
#include "MainWindow.h"

#include "ErrorPanel.h"
#include "Globals.h"
#include "MessageBoxes.h"
#include "SipAgent.h"
#include "XMLConfig.h"

#include <QAudioDeviceInfo>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

void MainWindow::SoundInputVolumeSliderChanged(int value)
{
    inputVolumeLabel->setText(volumeLabelText(inputVolumeLabel->fontMetrics(), value));
    config.InputSoundDeviceVolume = value;
    sipUA.setInputVolume(value);
    setMicrophoneIcon(value != 0);
    configurationChanged();
}

void MainWindow::SoundOutputVolumeSliderChanged(int value)
{
    outputVolumeLabel->setText(volumeLabelText(outputVolumeLabel->fontMetrics(), value));
    config.OutputSoundDeviceVolume = value;
    sipUA.setOutputVolume(value);
    configurationChanged();
}

void MainWindow::SystemSoundVolumeSliderChanged(int value)
{
    systemVolumeLabel->setText(volumeLabelText(systemVolumeLabel->fontMetrics(), value));
    config.SystemSoundDeviceVolume = value;
    errorPanel->setVolume(value);
    configurationChanged();
}

void MainWindow::MicrophoneButtonPressed()
{
    // Decided by the level the slider shows, which is the one in effect also when the configured
    // level lies outside 0..100; the slider's own slot stores and applies the new level.
    const SettingsRules::MicrophoneSwitch next =
        SettingsRules::microphoneSwitched(inputVolumeSlider->value(), savedMicrophoneLevel);
    savedMicrophoneLevel = next.saved;
    inputVolumeSlider->setValue(next.level);
    setMicrophoneIcon(next.level > 0);
}

void MainWindow::pjsipStartSoundTest()
{
    sipTestStartButton->setEnabled(false);
    sipTestStopButton->setEnabled(true);
    // The device shown, saved or not.
    sipUA.startSoundTest(outputDeviceCombo->currentText().toUtf8());
}

void MainWindow::pjsipStopSoundTest()
{
    sipTestStartButton->setEnabled(true);
    sipTestStopButton->setEnabled(false);
    sipUA.stopSoundTest();
}

void MainWindow::systemStartSoundTest()
{
    systemTestStartButton->setEnabled(false);
    systemTestStopButton->setEnabled(true);
    errorPanel->setAudioDevice(systemDeviceCombo->currentText());
    errorPanel->startTestSound();
}

void MainWindow::systemStopSoundTest()
{
    systemTestStartButton->setEnabled(true);
    systemTestStopButton->setEnabled(false);
    errorPanel->stopTestSound();
    applyAlarmDevice();
}

void MainWindow::uaRegistrationError(QString error)
{
    MessageBoxes::warning(QString(), QStringLiteral("Ошибка регистрации SIP юзер-агента: ") + error);
}

void MainWindow::applyAlarmDevice(const QList<QAudioDeviceInfo> *listedDevices)
{
    QString device;
    if (config.AlarmSound && config.SystemSoundDeviceName.isEmpty()) {
        device = platformOutputDevice();
        // A switched-on alarm that cannot sound is never silent without a word.
        if (device.isEmpty())
            qCritical("MainAppFrameWindow3::applyAlarmDevice(): the system names no default sound output, "
                      "the alarm is silent until a device is chosen in the settings");
    } else if (config.AlarmSound) {
        device = config.SystemSoundDeviceName;
    }
    if (listedDevices)
        errorPanel->setAudioDevice(device, *listedDevices);
    else
        errorPanel->setAudioDevice(device);
}

namespace {
QString &platformOutputForTesting()
{
    static QString name;
    return name;
}
} // namespace

QString MainWindow::platformOutputDevice()
{
    if (!platformOutputForTesting().isNull())
        return platformOutputForTesting();
    return QAudioDeviceInfo::defaultOutputDevice().deviceName();
}

void MainWindow::setPlatformOutputDeviceForTesting(const QString &name)
{
    platformOutputForTesting() = name;
}
