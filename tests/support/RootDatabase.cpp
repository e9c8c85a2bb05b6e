// SPDX-License-Identifier: GPL-3.0-or-later
#include "RootDatabase.h"

#include <QDebug>

#include <mysql.h>

RootDatabase::RootDatabase()
{
    const QByteArray socket = qgetenv("TEST_DB_SOCKET");
    handle = mysql_init(nullptr);
    if (!handle) {
        error = QStringLiteral("mysql_init failed");
        return;
    }
    if (!mysql_real_connect(handle, nullptr, "root", nullptr, "dispatcher", 0, socket.constData(), 0)) {
        error = QString::fromUtf8(mysql_error(handle));
        mysql_close(handle);
        handle = nullptr;
    }
}

RootDatabase::~RootDatabase()
{
    if (handle)
        mysql_close(handle);
}

bool RootDatabase::exec(const QStringList &statements)
{
    if (!handle)
        return false;
    for (const QString &sql : statements) {
        if (mysql_query(handle, sql.toUtf8().constData()) != 0) {
            error = sql + QStringLiteral(": ") + QString::fromUtf8(mysql_error(handle));
            return false;
        }
    }
    return true;
}
