// SPDX-License-Identifier: GPL-3.0-or-later
#include "RootDatabase.h"

#include <mysql.h>

#include <cstring>
#include <vector>

// On any failure the handle ends up null, so isOpen() is false, every exec() returns false at
// once, and lastError() holds the reason.
RootDatabase::RootDatabase()
{
    const QByteArray socket = qgetenv("TEST_DB_SOCKET");
    handle = mysql_init(nullptr);
    if (!handle) {
        error = QStringLiteral("mysql_init failed");
        return;
    }
    // Set before connecting so that the session exchanges UTF-8, matching the toUtf8() conversions
    // of the statements and values below.
    mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // With no host given, the client library connects over the socket path given here, as root
    // with no password, to the "dispatcher" database.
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
        // A statement that returns rows leaves a result that must be fetched and freed before the
        // next query can run. For the others this returns null and nothing is freed.
        if (MYSQL_RES *result = mysql_store_result(handle))
            mysql_free_result(result);
    }
    return true;
}

bool RootDatabase::exec(const char *sql, const QVector<QVariant> &values)
{
    if (!handle)
        return false;
    MYSQL_STMT *stmt = mysql_stmt_init(handle);
    if (!stmt) {
        error = QStringLiteral("mysql_stmt_init failed");
        return false;
    }
    // These vectors are sized once and never grow afterwards, so the pointers that binds keep into
    // numbers, texts and nulls stay valid through execute.
    std::vector<MYSQL_BIND> binds(values.size());
    std::vector<long long> numbers(values.size());
    std::vector<QByteArray> texts(values.size());
    std::vector<my_bool> nulls(values.size());
    for (int i = 0; i < values.size(); ++i) {
        MYSQL_BIND &b = binds[i];
        std::memset(&b, 0, sizeof b);
        const QVariant &v = values.at(i);
        nulls[i] = v.isNull();
        b.is_null = &nulls[i];
        // Only a QString goes in as text. Every other type goes through toLongLong(): a bool true,
        // for example, is bound as the integer 1.
        if (v.userType() == QMetaType::QString) {
            texts[i] = v.toString().toUtf8();
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = texts[i].data();
            b.buffer_length = texts[i].size();
        } else {
            numbers[i] = v.toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &numbers[i];
        }
    }
    // The && chain stops at the first step that fails, so the statement error names that step's
    // failure.
    const bool ok = mysql_stmt_prepare(stmt, sql, std::strlen(sql)) == 0 &&
                    mysql_stmt_bind_param(stmt, binds.data()) == 0 && mysql_stmt_execute(stmt) == 0;
    if (!ok)
        error = QString::fromUtf8(sql) + QStringLiteral(": ") + QString::fromUtf8(mysql_stmt_error(stmt));
    // The statement is closed whether it ran or not.
    mysql_stmt_close(stmt);
    return ok;
}
