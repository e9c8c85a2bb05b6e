// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsRules.h"

#include "ServerCommand.h"
#include "XMLConfig.h"

#include <climits>

namespace {

bool asciiDigits(const QString &text)
{
    // Every character must be 0-9, so signs, spaces and any other characters the conversion might
    // accept are refused.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // An empty text is not digits; readNumber handles empty text before it gets here.
    return !text.isEmpty();
}

// The value of an editor that holds a count of its own unit: `empty` when it is empty; false when
// the text is no number or too large to be kept.
bool readNumber(const QString &text, int empty, int &value)
{
    // Surrounding spaces are allowed: " 5060 " reads as 5060.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        value = empty;
        return true;
    }
    bool ok = false;
    const qulonglong number = trimmed.toULongLong(&ok, 10);
    // ok is false when the text overflows 64 bits. The INT_MAX check refuses values such as
    // "3000000000" that fit in 64 bits, instead of letting the int cast wrap them.
    if (!asciiDigits(trimmed) || !ok || number > qulonglong(INT_MAX))
        return false;
    value = int(number);
    return true;
}

QString problem(const QString &field, const QString &value)
{
    // The message quotes the field's label and the text exactly as it was typed, untrimmed.
    return QStringLiteral("Поле «%1»: недопустимое значение «%2»").arg(field, value);
}

// A device box's choice: the default device is stored as no name, so that the setting follows the
// default; a box that lists no devices (their source is not running) keeps the stored name.
bool storeDevice(const QStringList &items, const QString &chosen, const QString &defaultName, QString &stored)
{
    // An empty list says nothing about the choice, so the stored name stays as it is, and false
    // tells the caller there is nothing to apply.
    if (items.isEmpty())
        return false;
    stored = chosen == defaultName ? QString() : chosen;
    return true;
}

} // namespace

// Checks every number and command text first. If any is refused, it returns only the problems,
// with config untouched; otherwise it writes every setting and reports in the outcome what needs a
// restart or re-registration.
SettingsRules::Outcome SettingsRules::store(const Form &form, XMLConfig &config)
{
    Outcome outcome;
    // Only the member values of this config are read: they stand in for fields the user left
    // empty.
    const XMLConfig defaults{QString()};

    // Everything is checked before anything is stored.
    const auto number = [&outcome](const QString &field, const QString &text, int empty, int &value) {
        // A failed number adds its problem and the checks go on, so every faulty field is reported
        // together.
        if (!readNumber(text, empty, value))
            outcome.problems << problem(field, text);
    };
    const auto commandValue = [&outcome](const QString &field, ServerCommand::Kind kind,
                                         const QString &text) {
        if (!ServerCommand::isSafe(kind, text))
            outcome.problems << problem(field, text);
    };
    int sipPort = 0, mediaPort = 0, reregistration = 0;
    // An empty port reads as 0, and portText shows 0 as empty again.
    number(QStringLiteral("SIP-порт"), form.sipPort, 0, sipPort);
    number(QStringLiteral("Медиапорт"), form.mediaPort, 0, mediaPort);
    number(QStringLiteral("Период регистрации"), form.reregistration, defaults.SIPClientReregistration,
           reregistration);
    // Only the gateway is trimmed. The conference name and prefix fall back to their defaults only
    // when they are exactly empty.
    QString gateway = form.gateway.trimmed();
    if (gateway.isEmpty())
        gateway = defaults.TelephoneGateway;
    commandValue(QStringLiteral("Контекст для вызова ТСОП"), ServerCommand::Gateway, gateway);
    const QString primary =
        form.primaryConference.isEmpty() ? defaults.PrimaryConferenceId : form.primaryConference;
    commandValue(QStringLiteral("Имя основной конференции"), ServerCommand::ConferenceName, primary);
    const QString prefix =
        form.conferencePrefix.isEmpty() ? defaults.NewConferencePrefix : form.conferencePrefix;
    commandValue(QStringLiteral("Префикс новой конференции"), ServerCommand::ConferenceName, prefix);
    int callTimeout = 0, displayDisconnected = 0, displayFailed = 0, alarmDelay = 0;
    number(QStringLiteral("Ожидание ответа перед завершением вызова"), form.callTimeout, defaults.CallTimeout,
           callTimeout);
    number(QStringLiteral("Отображать отключившихся абонентов (0 - вечно)"), form.displayDisconnected,
           defaults.DisplayDisconnected, displayDisconnected);
    number(QStringLiteral("Отображать неудачные вызовы (0 - вечно)"), form.displayFailed,
           defaults.DisplayFailedCalls, displayFailed);
    number(QStringLiteral("Ожидание ответа перед включением Громкого Боя"), form.alarmDelay,
           defaults.AlarmDelay, alarmDelay);
    // Returning here leaves config unchanged and restartItems empty.
    if (!outcome.problems.isEmpty())
        return outcome;

    // The bind address: a change of the choice, or of the address while it stays manual.
    const QString address = XMLConfig::storableText(form.bindAddress).trimmed();
    // Switching between automatic and manual always counts as a change. While automatic, the typed
    // address is neither compared nor stored, so the stored manual address survives.
    if (form.bindAuto != config.BindAddressAuto || (!form.bindAuto && address != config.BindAddress))
        outcome.restartItems << QStringLiteral("Локальный(bind) адрес");
    config.BindAddressAuto = form.bindAuto;
    if (!form.bindAuto)
        config.BindAddress = address;

    // A port goes on the restart list only when it differs from the stored one; it is stored
    // either way.
    if (sipPort != config.SIPPort)
        outcome.restartItems << QStringLiteral("SIP-порт");
    config.SIPPort = sipPort;
    if (mediaPort != config.MediaPort)
        outcome.restartItems << QStringLiteral("Медиапорт");
    config.MediaPort = mediaPort;

    config.TelephoneGateway = gateway;

    // A period below LeastReregistration is raised to it and flagged. reregistrationChanged
    // compares the raised value.
    outcome.reregistrationRaised = reregistration < XMLConfig::LeastReregistration;
    reregistration = qMax(reregistration, XMLConfig::LeastReregistration);
    outcome.reregistrationChanged = reregistration != config.SIPClientReregistration;
    config.SIPClientReregistration = reregistration;

    config.PrimaryConferenceId = primary;
    config.PrimaryConferenceDisplayName = XMLConfig::storableText(form.primaryDisplayName);
    config.NewConferencePrefix = prefix;
    config.CallTimeout = callTimeout;
    config.DisplayDisconnected = displayDisconnected;
    config.DisplayFailedCalls = displayFailed;
    config.AlarmDelay = alarmDelay;
    // A negative index means nothing is selected, so the stored value is kept (the same holds for
    // sortMode).
    if (form.connectionMode >= 0)
        config.SwitchToConference = form.connectionMode;

    outcome.applyInputDevice = storeDevice(form.inputDevices, form.inputDevice, form.defaultInputDevice,
                                           config.InputSoundDeviceName);
    outcome.applyOutputDevice = storeDevice(form.outputDevices, form.outputDevice, form.defaultOutputDevice,
                                            config.OutputSoundDeviceName);
    // The system device's result is not reported in the outcome.
    storeDevice(form.systemDevices, form.systemDevice, form.defaultSystemDevice,
                config.SystemSoundDeviceName);
    config.AlarmSound = form.alarmSound;

    // An emptied template would leave the subscriber files without a path: the default stands in.
    const QString fileTemplate = XMLConfig::storableText(form.userFileTemplate);
    config.UserFileTemplate = fileTemplate.isEmpty() ? defaults.UserFileTemplate : fileTemplate;

    config.ShowLog = form.showLog;
    bool sizeOk = false;
    const int fontSize = form.phoneBookFontSize.toInt(&sizeOk, 10);
    // A font size that is not a whole number, including an empty one, becomes 12; a numeric text
    // is stored as given, without bounds.
    config.PhoneBookFontSize = sizeOk ? fontSize : 12;
    config.ShowCursor = form.showCursor;
    config.ShowNumRegistered = form.showNumRegistered;

    outcome.externalUaSwitched = form.externalUA != config.ExternalUA;
    config.ExternalUA = form.externalUA;

    if (form.sortMode >= 0)
        config.UserListSortMode = form.sortMode;

    // The list is rebuilt from scratch. Runs of spaces are skipped, and a name that storableText
    // turns empty is dropped.
    config.WarningForUser.clear();
    for (const QString &part : form.watchedUsers.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString user = XMLConfig::storableText(part);
        if (!user.isEmpty())
            config.WarningForUser << user;
    }
    return outcome;
}

QString SettingsRules::mediaPortTyped(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    // More than five digits is above 65535 whatever they are.
    if (digits.size() > 5 || digits.toInt() > 65535)
        return digits.left(4);
    return digits;
}

int SettingsRules::sliderLevel(int configured)
{
    // Any level outside 0-100, such as -1 or 150, shows as 100.
    return configured >= 0 && configured <= 100 ? configured : 100;
}

SettingsRules::MicrophoneSwitch SettingsRules::microphoneSwitched(int shownLevel, int savedLevel)
{
    // A level above zero pairs 0 with that level, so it can be restored later; otherwise the pair
    // holds the saved level, or 100 when that is outside 1-100, with 0. Examples: (40, x) gives
    // {0, 40}, and (0, 0) gives {100, 0}.
    if (shownLevel > 0)
        return {0, shownLevel};
    return {savedLevel > 0 && savedLevel <= 100 ? savedLevel : 100, 0};
}

QString SettingsRules::portText(int value)
{
    // 0 shows as empty, matching readNumber, which reads an empty port as 0.
    return value == 0 ? QString() : QString::number(value);
}

QString SettingsRules::restartNotice(const QStringList &items)
{
    if (items.isEmpty())
        return QString();
    const QString list = items.join(QLatin1Char(','));
    // Items are joined by commas without spaces; one item takes the singular wording, and more
    // take the plural.
    if (items.size() == 1)
        return QStringLiteral("Настройка ") + list +
               QStringLiteral(" будет применена только после перезагрузки программы");
    return QStringLiteral("Настройки ") + list +
           QStringLiteral(" будут применены только после перезагрузки программы");
}

QString SettingsRules::refusedNotice(const QStringList &problems)
{
    // Each problem gets its own line under the heading.
    return QStringLiteral("Настройки не сохранены:\n") + problems.join(QLatin1Char('\n'));
}
