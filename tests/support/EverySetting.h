// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "XMLConfig.h"

// A value other than the default for every stored setting, with texts that need escaping; every part
// of the file that a save leaves out at its default (ports, bind address, devices, remembered
// passwords, watched subscribers) is there.
inline void setEverything(XMLConfig &c)
{
    c.MonitorID = 1;
    c.LoginDialogXPos = -20;
    c.LoginDialogYPos = 30;
    c.MainWindowXPos = 40;
    c.MainWindowYPos = 50;
    c.WWindow = 1024;
    c.HWindow = 700;
    c.WindowState = 0;
    c.LastLoggedUser = QStringLiteral("1001@pbx.example");
    c.Users = {{QStringLiteral("1001@pbx.example"), true, QStringLiteral("пароль \"<&>\"")},
               {QStringLiteral("1002@pbx.example"), false, QString()}};
    c.WarningForUser = QStringList{QStringLiteral("1003@pbx.example"), QStringLiteral("1004@pbx.example")};
    c.TelephoneGateway = QStringLiteral("gw-out");
    c.TestCallNumber = QStringLiteral("9999");
    c.AlarmDelay = 15;
    c.CallTimeout = 60;
    c.DisplayDisconnected = 0;
    c.DisplayFailedCalls = 9;
    c.SIPClientReregistration = 300;
    c.MediaPort = 40000;
    c.ExternalUA = true;
    c.BindAddressAuto = false;
    c.BindAddress = QStringLiteral("10.1.2.3");
    c.SIPPort = 5070;
    c.PrimaryConferenceDisplayName = QStringLiteral("Главная & <1>");
    c.NewConferencePrefix = QStringLiteral("conf-");
    c.UserFileTemplate = QStringLiteral("/srv/dir/%1.xml");
    c.PrimaryConferenceId = QStringLiteral("3");
    c.SwitchToConference = 3;
    c.ShowLog = false;
    c.ShowCursor = false;
    c.ShowNumRegistered = false;
    c.UserListSortMode = 2;
    c.AlarmSound = false;
    c.InputSoundDeviceName = QStringLiteral("Микрофон");
    c.InputSoundDeviceVolume = 0;
    c.OutputSoundDeviceName = QStringLiteral("Speaker_A");
    c.OutputSoundDeviceVolume = 55;
    c.SystemSoundDeviceName = QStringLiteral("Speaker_B");
    c.SystemSoundDeviceVolume = 80;
    c.PhoneBookPath = QStringLiteral("/home/d/книга.txt");
    c.PhoneBookFontSize = 20;
}
