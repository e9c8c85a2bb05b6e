// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

struct st_mysql;

// Opens a connection to the server's database "dispatcher" the way the console always does: bounded
// waits, so that a dead or stalled server never holds a thread (and a cancel waiting for it) for
// minutes, and utf8mb4, without which Cyrillic texts come back garbled.
class DispatcherDatabase
{
public:
    static constexpr unsigned ConnectTimeoutSeconds = 10;
    static constexpr unsigned ReadWriteTimeoutSeconds = 30;

    // db comes from mysql_init(); other options may be set on it before. False on failure, with the
    // reason in mysql_error(db).
    static bool connect(st_mysql *db, const QString &host, const QString &user, const QString &password);
};
