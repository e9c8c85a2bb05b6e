// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// The one check for values spliced into server commands, by their place in the command, and the
// one way to fill a command template with them.
//
// The server reads a command up to the first line feed, splits its arguments on blanks, and in an
// originate also reads {..} and [..] as variable lists, ',' and '|' as further legs, quotes and
// backslashes as escapes and ${..} as expansions; the key-value store's "db" command splits its
// argument on '/' and reads backslashes and single quotes as escapes. A value that could reach any
// of these is refused wherever it goes; each place adds its own shape on top.
class ServerCommand
{
public:
    enum Kind
    {
        Address,        // a subscriber address "user@host" or a dialled number: no '/'
        ConferenceName, // a conference name (letters of any script)
        Gateway,        // the dial-plan context of the public network: no '/'
        Number,         // a configured count or delay: ASCII digits
        MemberId,       // a conference member id: ASCII digits
        CallId,         // a call identifier: the UUID shape 8-4-4-4-12 of hex digits
        FilePath,       // a file path from the database or a call-detail record
        HeaderValue,    // the value of a header line in an event the console sends: one line of
                        // any text, blanks and quotes included; may be empty
        DbField         // a realm, key or value of the key-value store's "db" command: no '/'
    };

    struct Value
    {
        Kind kind;
        QString text;
    };

    // Whether the value may stand in a command at a place of this kind.
    static bool isSafe(Kind kind, const QString &value);

    // Fills %1..%9 of the template in one pass: a value is inserted as it is and never read for
    // markers again. When a value is refused, a warning naming `where` and the value is logged and
    // a null string comes back: send nothing.
    static QString compose(const char *where, const QString &pattern, const QList<Value> &values);

    static QString kindName(Kind kind);
};
