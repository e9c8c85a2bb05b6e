// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture for the record tests: the tables cdr and recordings in the database "dispatcher", filled
// as root over the server's unix socket. Values go in as bound parameters of prepared statements.
#pragma once

#include "Globals.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <mysql.h>

#include <cstring>
#include <vector>

class RecordsDatabase
{
public:
    ~RecordsDatabase()
    {
        if (handle)
            mysql_close(handle);
    }

    // Connects and takes a server-wide lock for the life of this object: every test program that
    // uses the record tables holds it, so programs running side by side do not share the tables.
    bool open()
    {
        handle = mysql_init(nullptr);
        mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const QByteArray socket = qgetenv("TEST_DB_SOCKET");
        if (!mysql_real_connect(handle, nullptr, "root", nullptr, "dispatcher", 0, socket.constData(), 0))
            return false;
        return exec("DO GET_LOCK('dispatcher-record-tables', 600)");
    }

    QString error() const { return QString::fromUtf8(mysql_error(handle)); }

    bool exec(const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        if (mysql_real_query(handle, text.constData(), text.size()) != 0)
            return false;
        if (MYSQL_RES *result = mysql_store_result(handle))
            mysql_free_result(result);
        return true;
    }

    bool createTables()
    {
        return exec("DROP TABLE IF EXISTS cdr, recordings") &&
               exec(
                   "CREATE TABLE cdr (id BIGINT UNSIGNED PRIMARY KEY, conference VARCHAR(255), "
                   "startrecord DATETIME NULL, endtime DATETIME NULL, has_record TINYINT NOT NULL DEFAULT 1, "
                   "xml MEDIUMTEXT) CHARACTER SET utf8mb4") &&
               exec("CREATE TABLE recordings (id BIGINT UNSIGNED PRIMARY KEY, starttime DATETIME NULL, "
                    "endtime DATETIME NULL, caller VARCHAR(64), callee VARCHAR(64), filename VARCHAR(255) "
                    "NULL) "
                    "CHARACTER SET utf8mb4");
    }

    bool clear() { return exec("TRUNCATE TABLE cdr") && exec("TRUNCATE TABLE recordings"); }

    // Times are Unix seconds; a null QVariant stores SQL NULL.
    bool addConference(quint64 id, const QString &name, qint64 start, const QVariant &end,
                       bool hasRecord = true, const QVariant &xml = QVariant())
    {
        return insert("INSERT INTO cdr (id, conference, startrecord, endtime, has_record, xml) "
                      "VALUES (?, ?, FROM_UNIXTIME(?), FROM_UNIXTIME(?), ?, ?)",
                      {QVariant::fromValue(id), name, start, end, int(hasRecord), xml});
    }

    bool addConversation(quint64 id, qint64 start, const QVariant &end, const QString &caller,
                         const QString &callee, const QVariant &file = QStringLiteral("/rec/call.wav"))
    {
        return insert("INSERT INTO recordings (id, starttime, endtime, caller, callee, filename) "
                      "VALUES (?, FROM_UNIXTIME(?), FROM_UNIXTIME(?), ?, ?, ?)",
                      {QVariant::fromValue(id), start, end, caller, callee, file});
    }

    // The dispatcher's own account, as the record list connects with it.
    static void useDispatcherAccount()
    {
        config.LoginHost = TestEnv::value("TEST_DB_HOST");
        config.LoginUser = TestEnv::value("TEST_SIP_USER");
        config.LoginPassword = TestEnv::value("TEST_SIP_PASSWORD");
    }

private:
    bool insert(const char *sql, const QVector<QVariant> &values)
    {
        MYSQL_STMT *stmt = mysql_stmt_init(handle);
        if (!stmt)
            return false;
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
        const bool ok = mysql_stmt_prepare(stmt, sql, std::strlen(sql)) == 0 &&
                        mysql_stmt_bind_param(stmt, binds.data()) == 0 && mysql_stmt_execute(stmt) == 0;
        if (!ok)
            qWarning() << "fixture insert failed:" << mysql_stmt_error(stmt);
        mysql_stmt_close(stmt);
        return ok;
    }

    MYSQL *handle = nullptr;
};
