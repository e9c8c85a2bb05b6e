// SPDX-License-Identifier: GPL-3.0-or-later
#include "DispatcherDatabase.h"

#include <QByteArray>

#include <mysql.h>

// Sets the timeouts and the utf8mb4 character set on db before connecting, then opens the
// "dispatcher" database on the default port; true when mysql_real_connect returns a handle.
bool DispatcherDatabase::connect(st_mysql *db, const QString &host, const QString &user,
                                 const QString &password)
{
    const unsigned connectTimeout = ConnectTimeoutSeconds;
    const unsigned readWriteTimeout = ReadWriteTimeoutSeconds;
    mysql_options(db, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(db, MYSQL_OPT_READ_TIMEOUT, &readWriteTimeout);
    mysql_options(db, MYSQL_OPT_WRITE_TIMEOUT, &readWriteTimeout);
    mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Named locals keep the UTF-8 bytes alive, so their constData pointers stay valid through the
    // connect call.
    const QByteArray h = host.toUtf8(), u = user.toUtf8(), p = password.toUtf8();
    return mysql_real_connect(db, h.constData(), u.constData(), p.constData(), "dispatcher", 0, nullptr, 0);
}
