// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class XMLConfig;

// The decisions of the settings page, apart from its widgets: how what the editors show is checked
// and stored into the configuration, which stored changes need a restart and how that is told, and
// how the media-port editor keeps its text a port number.
class SettingsRules
{
public:
    // What the editors of the five sub-pages show when "Сохранить Настройки" is pressed.
    struct Form
    {
        // Network.
        bool bindAuto = true;
        QString bindAddress;
        QString sipPort;
        QString mediaPort;
        QString reregistration;
        QString gateway;
        bool externalUA = false;
        // Conferences.
        QString primaryConference;
        QString primaryDisplayName;
        QString conferencePrefix;
        int connectionMode = -1; // -1: no item selected
        QString alarmDelay;
        QString callTimeout;
        QString displayDisconnected;
        QString displayFailed;
        // Appearance.
        QString phoneBookFontSize; // the selected item's text, empty when none is
        bool showLog = true;
        bool showCursor = true;
        bool showNumRegistered = true;
        int sortMode = -1;
        // Audio: each device box's items (none while its source lists no devices) and the selected
        // item (empty when none is), and the names of the default devices.
        QStringList inputDevices;
        QString inputDevice;
        QStringList outputDevices;
        QString outputDevice;
        QStringList systemDevices;
        QString systemDevice;
        QString defaultInputDevice;  // the SIP agent's
        QString defaultOutputDevice; // the SIP agent's
        QString defaultSystemDevice; // the platform's
        // Miscellaneous.
        QString watchedUsers;
        bool alarmSound = true;
        QString userFileTemplate;
    };

    // What storing a form did, for the page to apply at once and to tell the dispatcher.
    struct Outcome
    {
        // Values that cannot be stored, one text each; when there is any, nothing was stored.
        QStringList problems;
        // The stored changes that take effect at the next start of the SIP agent, in page order.
        QStringList restartItems;
        bool reregistrationChanged = false;
        bool reregistrationRaised = false; // below the least period: stored as that
        bool externalUaSwitched = false;
        bool applyInputDevice = false; // the box listed devices: its choice is applied
        bool applyOutputDevice = false;
    };

    // Checks every value of the form and, when all can be stored, stores them into `config` (not
    // into its file). Emptied editors store their defaults.
    static Outcome store(const Form &form, XMLConfig &config);

    // The text the media-port editor keeps of what was typed into it: its digits, and of a number
    // above 65535 the first four characters.
    static QString mediaPortTyped(const QString &text);

    // The level a volume slider shows for a configured level: the level within 0..100, else 100 (the
    // level the sound device keeps, as nothing is applied to it).
    static int sliderLevel(int configured);

    // The toolbar's microphone switch, from the level the microphone slider shows and the level
    // saved by the last mute: a live microphone is muted and its level saved; a muted one gets the
    // saved level back, or 100 when none (within 1..100) was saved.
    struct MicrophoneSwitch
    {
        int level; // the slider's new level
        int saved; // the saved level afterwards, 0 for none
    };
    static MicrophoneSwitch microphoneSwitched(int shownLevel, int savedLevel);

    // A port as its editor shows it: decimal, empty for 0 (none configured).
    static QString portText(int value);

    // The notice that the listed settings need a restart (singular or plural); empty for none.
    static QString restartNotice(const QStringList &items);

    // The message that a save was refused for these problems.
    static QString refusedNotice(const QStringList &problems);
};
