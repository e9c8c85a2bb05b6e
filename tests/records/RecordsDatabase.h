// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture for the record tests: the tables cdr and recordings in the database "dispatcher", made
// afresh from their definitions in docs/dispatcher-tables.sql (DispatcherTables) and filled as root
// over the server's unix socket. Values go in as bound parameters of prepared statements.
#pragma once

#include "DispatcherTables.h"
#include "Globals.h"
#include "RootDatabase.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QDebug>

class RecordsDatabase : public RootDatabase
{
public:
    // Takes a server-wide lock for the life of this connection: every test program that uses the
    // record tables holds it, so programs running side by side do not share the tables. CTest runs
    // them one at a time anyway (a program whose source names this class takes the resource lock
    // "record-tables"), so under CTest the lock is never waited for.
    bool open() { return exec({QStringLiteral("DO GET_LOCK('dispatcher-record-tables', 600)")}); }

    bool createTables()
    {
        QString problem;
        const QMap<QString, QString> tables = DispatcherTables::read(&problem);
        if (!problem.isEmpty())
            return refuse(problem);
        if (!tables.contains(QStringLiteral("cdr")) || !tables.contains(QStringLiteral("recordings")))
            return refuse(DispatcherTables::path() + QStringLiteral(": no table cdr or recordings"));
        return exec({QStringLiteral("DROP TABLE IF EXISTS cdr, recordings"), tables.value(QStringLiteral("cdr")),
                     tables.value(QStringLiteral("recordings"))});
    }

    bool clear()
    {
        return exec({QStringLiteral("TRUNCATE TABLE cdr"), QStringLiteral("TRUNCATE TABLE recordings")});
    }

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
        const bool ok = exec(sql, values);
        if (!ok)
            qWarning() << "fixture insert failed:" << lastError();
        return ok;
    }
};
