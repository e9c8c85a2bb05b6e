// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What account names and host names may be made of. They end up in server commands, file names and
// keys: only what an account name (a phone number such as +79001234567 among them) and a host name
// or address are made of is allowed.
class AccountNames
{
public:
    // Letters, digits, '.', '_', '-' and '+'.
    static bool isValidUserName(const QString &user);
    // A host name or an IPv4 address: labels of letters, digits and '-' joined by '.'.
    static bool isHostName(const QString &host);
    // A host name, an IPv4 or an IPv6 address.
    static bool isValidHost(const QString &host);
};
