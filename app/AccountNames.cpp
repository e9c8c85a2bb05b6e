// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountNames.h"

#include <QHostAddress>
#include <QRegularExpression>

// Matches the whole string, and the '+' quantifier needs at least one character, so an empty name
// fails. A phone-style name such as "+79001234567" passes, while "a b" or "a;b" fails.
bool AccountNames::isValidUserName(const QString &user)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._+-]+$"));
    return pattern.match(user).hasMatch();
}

bool AccountNames::isHostName(const QString &host)
{
    static const QRegularExpression hostName(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return hostName.match(host).hasMatch();
}

bool AccountNames::isValidHost(const QString &host)
{
    // The character pre-filter lets QHostAddress parse only strings made of hex digits, ':' and
    // '.'. For example, "::1" fails isHostName because of its colons, then passes both checks
    // here.
    static const QRegularExpression ipv6Chars(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    if (isHostName(host))
        return true;
    return ipv6Chars.match(host).hasMatch() && QHostAddress().setAddress(host);
}
