// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileInput.h"

#include "AccountNames.h"

QString ProfileInput::loginProblem(const QString &login)
{
    if (login.isEmpty())
        return QStringLiteral("Логин пользователя не должен быть пустым");
    // "." and ".." are refused on top of the account-name check, since the login also becomes a
    // file name.
    if (!AccountNames::isValidUserName(login) || login == QLatin1String(".") || login == QLatin1String(".."))
        return QStringLiteral("Логин пользователя может содержать только латинские буквы, цифры и знаки "
                              "\".\", \"_\", \"-\", \"+\" и не может быть \".\" или \"..\"");
    // It is written into the directory file as well.
    return writtenValueProblem(QStringLiteral("Логин пользователя"), login);
}

QString ProfileInput::displayNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("Отображаемое имя пользователя не должно быть пустым");
    return writtenValueProblem(QStringLiteral("Имя пользователя"), name);
}

QString ProfileInput::passwordProblem(const QString &password)
{
    // The server lets a subscriber with an empty password register with no password at all.
    if (password.isEmpty())
        return QStringLiteral("Пароль пользователя не должен быть пустым");
    return writtenValueProblem(QStringLiteral("Пароль"), password);
}

QString ProfileInput::alarmAddressProblem(const QString &address)
{
    // An empty address passes as no loud alarm. Any other address needs a dot and must pass
    // isHostName, so "alarm" is refused even if it is a valid host name.
    if (address.isEmpty())
        return QString();
    if (!address.contains(QLatin1Char('.')) || !AccountNames::isHostName(address))
        return QStringLiteral("Введите правильную строку настроек громкого боя");
    return QString();
}

QString ProfileInput::writtenValueProblem(const QString &caption, const QString &value)
{
    bool control = false;
    // Other_Control covers characters such as newline, tab and NUL. A newline would split the
    // value over lines of the file, which the server pre-processes line by line.
    for (const QChar c : value)
        control = control || c.category() == QChar::Other_Control;
    if (!control && !value.contains(QLatin1String("$${")) &&
        !value.contains(QLatin1String("x-pre-process"), Qt::CaseInsensitive))
        return QString();
    return QStringLiteral("Поле \"%1\" не может содержать \"$${\", \"x-pre-process\" и управляющие символы")
        .arg(caption);
}

QStringList ProfileInput::groupsFromText(const QString &text)
{
    QStringList groups;
    for (const QString &part : text.split(QLatin1Char(';'))) {
        const QString group = part.trimmed();
        // Example: "a; b;;a" gives [a, b], while "a;Без имени" gives an empty list, because the
        // marker discards the groups gathered before it.
        if (group.compare(QStringLiteral("без имени"), Qt::CaseInsensitive) == 0)
            return QStringList();
        if (!group.isEmpty() && !groups.contains(group))
            groups << group;
    }
    return groups;
}

QString ProfileInput::groupsText(const QStringList &groups)
{
    QString text;
    // Every name, the last included, is followed by ';'. [a, b] gives "a;b;", which groupsFromText
    // reads back as [a, b] since the empty last part is dropped.
    for (const QString &group : groups)
        text += group + QLatin1Char(';');
    return text;
}

int ProfileInput::minimumWidthFor(int operatorColumns)
{
    // Example: 0 or 1 columns give 456 + 225 = 681, and 3 columns give 456 + 675 = 1131.
    return 456 + 225 * qMax(1, operatorColumns);
}
