// SPDX-License-Identifier: GPL-3.0-or-later
// Sound in the main window: the three volume sliders, which apply and store their level at once, the
// toolbar's microphone switch, the two sound tests and the SIP agent's registration errors.
#include "MainAppFrameWindow3.h"

#include "CPJSIPSUA.h"
#include "ErrorPanel.h"
#include "Globals.h"
#include "MessageBoxes.h"
#include "XMLConfig.h"

#include <QAudioDeviceInfo>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

void MainAppFrameWindow3::SoundInputVolumeSliderChanged(int value)
{
    inputVolumeLabel->setText(volumeLabelText(inputVolumeLabel->fontMetrics(), value));
    config.InputSoundDeviceVolume = value;
    sipUA.setInputVolume(value);
    setMicrophoneIcon(value != 0);
    configurationChanged();
}

void MainAppFrameWindow3::SoundOutputVolumeSliderChanged(int value)
{
    outputVolumeLabel->setText(volumeLabelText(outputVolumeLabel->fontMetrics(), value));
    config.OutputSoundDeviceVolume = value;
    sipUA.setOutputVolume(value);
    configurationChanged();
}

void MainAppFrameWindow3::SystemSoundVolumeSliderChanged(int value)
{
    systemVolumeLabel->setText(volumeLabelText(systemVolumeLabel->fontMetrics(), value));
    config.SystemSoundDeviceVolume = value;
    errorPanel->setVolume(value);
    configurationChanged();
}

void MainAppFrameWindow3::MicrophoneButtonPressed()
{
    // Decided by the level the slider shows, which is the one in effect also when the configured
    // level lies outside 0..100; the slider's own slot stores and applies the new level.
    const SettingsRules::MicrophoneSwitch next =
        SettingsRules::microphoneSwitched(inputVolumeSlider->value(), savedMicrophoneLevel);
    savedMicrophoneLevel = next.saved;
    inputVolumeSlider->setValue(next.level);
    setMicrophoneIcon(next.level > 0);
}

void MainAppFrameWindow3::pjsipStartSoundTest()
{
    sipTestStartButton->setEnabled(false);
    sipTestStopButton->setEnabled(true);
    // The device shown, saved or not.
    sipUA.startSoundTest(outputDeviceCombo->currentText().toUtf8());
}

void MainAppFrameWindow3::pjsipStopSoundTest()
{
    sipTestStartButton->setEnabled(true);
    sipTestStopButton->setEnabled(false);
    sipUA.stopSoundTest();
}

void MainAppFrameWindow3::systemStartSoundTest()
{
    systemTestStartButton->setEnabled(false);
    systemTestStopButton->setEnabled(true);
    errorPanel->setAudioDevice(systemDeviceCombo->currentText());
    errorPanel->startTestSound();
}

void MainAppFrameWindow3::systemStopSoundTest()
{
    systemTestStartButton->setEnabled(true);
    systemTestStopButton->setEnabled(false);
    errorPanel->stopTestSound();
    applyAlarmDevice();
}

void MainAppFrameWindow3::uaRegistrationError(QString error)
{
    MessageBoxes::warning(QString(), QStringLiteral("Ошибка регистрации SIP юзер-агента: ") + error);
}

void MainAppFrameWindow3::applyAlarmDevice(const QList<QAudioDeviceInfo> *listedDevices)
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

QString MainAppFrameWindow3::platformOutputDevice()
{
    if (!platformOutputForTesting().isNull())
        return platformOutputForTesting();
    return QAudioDeviceInfo::defaultOutputDevice().deviceName();
}

void MainAppFrameWindow3::setPlatformOutputDeviceForTesting(const QString &name)
{
    platformOutputForTesting() = name;
}
