// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The checks of what the dispatcher types for a new subscriber, and what is made of it. Each check
// answers with the refusal shown to the dispatcher, or an empty text when the entry is usable.
//
// Every written value ends up in the server's directory file, which the server pre-processes line by
// line before parsing it: "$${...}" is replaced by a global variable and a line holding
// "x-pre-process" is dropped. The login also becomes a file name, a directory id and a key of the
// server's key-value store; the loud-alarm address a value there.
class ProfileInput
{
public:
    // `login` trimmed: an account name, and a written value.
    static QString loginProblem(const QString &login);
    // `name` trimmed.
    static QString displayNameProblem(const QString &name);
    static QString passwordProblem(const QString &password);
    // `address` trimmed; an empty address is no loud alarm.
    static QString alarmAddressProblem(const QString &address);
    // A value written into the file under the field `caption`.
    static QString writtenValueProblem(const QString &caption, const QString &value);

    // The groups of the group field: split at ';', trimmed, empty parts and repeats dropped; none at
    // all when one of them is "без имени" in any letter case.
    static QStringList groupsFromText(const QString &text);
    // The group field for the checked known groups: each name followed by ';'.
    static QString groupsText(const QStringList &groups);

    // The dialog's minimum width for this many operator columns.
    static int minimumWidthFor(int operatorColumns);
};
