// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <mysql.h>

// The record list's connection to the database "dispatcher". It lives on the database thread: work
// arrives as queued slot calls, results leave as signals (rows, an error, then always the end).
class SQLConnection : public QObject
{
    Q_OBJECT
public:
    explicit SQLConnection(QObject *parent = nullptr);
    ~SQLConnection() override;

public slots:
    void connect(QString host, QString user, QString password);
    void exec(QString query, int context);

signals:
    void connected();
    void addLine(QStringList list, int context);
    void error(QString text);
    void endOfQuery(int context);

private:
    bool open();
    void close();

    MYSQL mysql;
    MYSQL_RES *result = nullptr;
    bool isOpen = false;
    bool initialised = false; // mysql holds library state that close() must release
    // Kept so that a query after a failed connection tries again rather than failing for good.
    QString host;
    QString user;
    QString password;
};
