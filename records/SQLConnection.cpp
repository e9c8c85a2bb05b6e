// SPDX-License-Identifier: GPL-3.0-or-later
#include "SQLConnection.h"

#include "DispatcherDatabase.h"

#include <QDebug>

SQLConnection::SQLConnection(QObject *parent) : QObject(parent) {}

SQLConnection::~SQLConnection()
{
    // Frees any stored result and the client handle.
    close();
}

void SQLConnection::connect(QString host, QString user, QString password)
{
    // Kept so that a failed connection can be retried by open() on the next query.
    this->host = host;
    this->user = user;
    this->password = password;
    open();
}

bool SQLConnection::open()
{
    // Closing first releases any earlier handle and result before the handle is initialised again.
    close();
    if (!mysql_init(&mysql))
        return false;
    // Set as soon as initialisation succeeds, so close() frees the handle even when connecting
    // fails.
    initialised = true;
    const my_bool reconnect = 1;
    // The reconnect option is set before connecting; it applies to this handle.
    mysql_options(&mysql, MYSQL_OPT_RECONNECT, &reconnect);
    // isOpen stays false, so the next exec() calls open() again.
    if (!DispatcherDatabase::connect(&mysql, host, user, password))
        return false; // reported by the next query, which tries again
    qInfo() << "connected to MySQL database";
    isOpen = true;
    emit connected();
    return true;
}

void SQLConnection::close()
{
    if (result) {
        mysql_free_result(result);
        result = nullptr;
    }
    if (initialised)
        mysql_close(&mysql);
    initialised = false;
    isOpen = false;
}

void SQLConnection::exec(QString query, int context)
{
    qDebug().noquote() << "--> SQLConnection::exec():" << query;

    const QByteArray text = query.toUtf8();
    // Without an open connection the handle may not even exist: try to connect again so that the
    // dispatcher sees why the server cannot be reached.
    const bool ready = isOpen || open();
    // Fails when there is no connection, the query is refused, or no result is stored although the
    // statement yields columns. A null result with zero fields is a statement without rows: only
    // endOfQuery follows.
    if (!ready || mysql_real_query(&mysql, text.constData(), text.size()) != 0 ||
        (!(result = mysql_store_result(&mysql)) && mysql_field_count(&mysql) != 0)) {
        // Without an initialised handle, mysql_error cannot be asked, so a fixed reason is given.
        const QString reason = initialised ? QString::fromUtf8(mysql_error(&mysql))
                                           : QStringLiteral("cannot initialise the MySQL client library");
        emit error(QStringLiteral("Ошибка выполнения запроса SQL \"") + query + QStringLiteral("\": ") +
                   reason);
        // The end is sent after an error too, so each query's context always gets its end.
        emit endOfQuery(context);
        return;
    }

    if (result) {
        const unsigned int columns = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            const unsigned long *lengths = mysql_fetch_lengths(result);
            QStringList list;
            list.reserve(columns);
            for (unsigned int i = 0; i < columns; ++i)
                list << (row[i] ? QString::fromUtf8(row[i], int(lengths[i])) : QStringLiteral("NULL"));
            emit addLine(list, context);
        }
        // The result is freed before the end is announced, leaving result null for the next query.
        mysql_free_result(result);
        result = nullptr;
    }
    emit endOfQuery(context);
}
