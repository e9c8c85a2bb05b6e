// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The tables of the database "dispatcher" as docs/dispatcher-tables.sql defines them for
// administrators. The test environment (scripts/servers.sh), the record fixtures and the try-out's
// records all create their tables from that one file, so the console's queries are tested against the
// definitions the document gives.
class DispatcherTables
{
public:
    // The file, in the source tree this program was built from.
    static QString path();
    // The file's CREATE TABLE statements (without their ';') by table name. Empty, with the reason in
    // `error`, when the file cannot be read or holds a statement of another kind.
    static QMap<QString, QString> read(QString *error);
    // SQL text without its comments (whole lines beginning "--") and the blank lines around it.
    static QString withoutComments(const QStringList &lines);
};
