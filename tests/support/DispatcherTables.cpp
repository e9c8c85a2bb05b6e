// SPDX-License-Identifier: GPL-3.0-or-later
#include "DispatcherTables.h"

#include <QFile>
#include <QRegularExpression>

QString DispatcherTables::path()
{
    // The path is fixed when this file is compiled, from the macro.
    return QStringLiteral(DISPATCHER_TABLES_FILE);
}

QMap<QString, QString> DispatcherTables::read(QString *error)
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = path() + QStringLiteral(": ") + file.errorString();
        return {};
    }
    // Statements end with ';'.
    const QString sql = withoutComments(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')));
    static const QRegularExpression createTable(QStringLiteral("^CREATE TABLE (\\w+) \\("));
    QMap<QString, QString> tables;
    for (const QString &text : sql.split(QLatin1Char(';'))) {
        const QString statement = text.trimmed();
        if (statement.isEmpty())
            continue;
        const QRegularExpressionMatch m = createTable.match(statement);
        // A statement of another kind or a second definition of the same table rejects the whole
        // file with an empty map.
        if (!m.hasMatch() || tables.contains(m.captured(1))) {
            *error = path() + QStringLiteral(": not one CREATE TABLE statement per table: ") + statement;
            return {};
        }
        tables.insert(m.captured(1), statement);
    }
    // A file of comments alone also gives an empty map with a reason. On success error is left as
    // it was, so callers should check the map.
    if (tables.isEmpty())
        *error = path() + QStringLiteral(": no table");
    return tables;
}

QString DispatcherTables::withoutComments(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        // Only whole lines starting with "--", after leading spaces, are removed; a "--" comment
        // at the end of a statement line stays in.
        if (!line.trimmed().startsWith(QLatin1String("--")))
            kept << line;
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}
