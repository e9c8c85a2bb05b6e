// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

struct st_mysql;

// Root access to the test MariaDB over its unix socket ($TEST_DB_SOCKET), for fixtures that change
// what the console finds in the database.
class RootDatabase
{
public:
    RootDatabase();
    ~RootDatabase();
    RootDatabase(const RootDatabase &) = delete;
    RootDatabase &operator=(const RootDatabase &) = delete;

    bool isOpen() const { return handle != nullptr; }
    QString lastError() const { return error; }
    // Runs the statements in order; stops at the first failure.
    bool exec(const QStringList &statements);
    // Runs one statement with its values bound to the ? placeholders: a QString goes in as text, a
    // null QVariant as SQL NULL, anything else as an integer.
    bool exec(const char *sql, const QVector<QVariant> &values);

protected:
    // Fails with this reason as the last error.
    bool refuse(const QString &why)
    {
        error = why;
        return false;
    }

private:
    st_mysql *handle = nullptr;
    QString error;
};
