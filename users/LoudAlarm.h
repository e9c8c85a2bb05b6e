// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

// A subscriber's loud-alarm device: the address of its controller and a slot, kept in the server's
// key-value store (realm "alarms", key = user id) for the server's alarm handling. The setting is the
// address, ':' and the slot, or empty for none. Here are the requests that set and remove an entry
// and reload the server's directory, and the judging of their replies.
class LoudAlarm
{
public:
    struct Setting
    {
        QString address;
        int slot = -1;
        // False for a setting without a colon or without a number after it: nothing is sent for it.
        bool usable = false;
    };
    static Setting decode(const QString &setting);
    // "address:slot".
    static QString encode(const QString &address, int slot);

    // The requests, each ending with its blank line; null (and a warning logged) when a value cannot
    // stand in the command, or when the user id or address is empty or the slot negative.
    static QString insertRequest(const QString &userId, const QString &address, int slot);
    static QString deleteRequest(const QString &userId);
    static QString reloadRequest();

    // The context a request travels with: which reply it awaits and the message for a failure.
    static QVariant insertContext(const QString &userId);
    static QVariant deleteContext(const QString &userId);
    static QVariant reloadContext();
    // The dispatcher's message for a reply to one of the requests; empty when the server did what was
    // asked. A key-value reply succeeds when it begins "+OK" (a malformed request is answered
    // "!err!"); a reload only when it is "+OK [Success]" (any other text in the brackets tells why the
    // server kept its old directory); no reply at all is a failure of either.
    static QString failureMessage(const QString &reply, const QVariant &context);
};
