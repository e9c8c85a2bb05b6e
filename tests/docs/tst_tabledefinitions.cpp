// SPDX-License-Identifier: GPL-3.0-or-later
// The table definitions that docs/server-side.md shows administrators are those of
// docs/dispatcher-tables.sql, from which the test environment and the record fixtures make their
// tables; and the document's list of the columns the console reads names each column of cdr and
// recordings that the definitions hold, and no other.
#include "DispatcherTables.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

const char *const definitionsHeading = "### Creating the database";
const char *const columnsHeading = "### Tables `cdr` and `recordings`";

QStringList documentLines(QString *error)
{
    const QString path = QDir(qEnvironmentVariable("TESTS_SOURCE_DIR") + QStringLiteral("/../docs"))
                             .absoluteFilePath(QStringLiteral("server-side.md"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// The lines of a section: from its heading to the next heading.
QStringList section(const QStringList &lines, const char *heading, QString *error)
{
    const int start = lines.indexOf(QLatin1String(heading));
    if (start < 0) {
        *error = QStringLiteral("docs/server-side.md: no heading \"%1\"").arg(QLatin1String(heading));
        return {};
    }
    int end = start + 1;
    while (end < lines.size() && !lines.at(end).startsWith(QLatin1Char('#')))
        ++end;
    return lines.mid(start + 1, end - start - 1);
}

// The column names of a CREATE TABLE statement: the first word of each of its lines but the first
// and the last.
QSet<QString> columnsOf(const QString &statement)
{
    QSet<QString> columns;
    const QStringList lines = statement.split(QLatin1Char('\n'));
    for (int i = 1; i + 1 < lines.size(); ++i)
        columns.insert(lines.at(i).trimmed().section(QLatin1Char(' '), 0, 0));
    return columns;
}

QString sorted(const QSet<QString> &names)
{
    QStringList list = names.values();
    list.sort();
    return list.join(QStringLiteral(", "));
}

} // namespace

class tst_tabledefinitions : public QObject
{
    Q_OBJECT

private slots:
    void documentShowsTheFile()
    {
        QString error;
        const QStringList lines = section(documentLines(&error), definitionsHeading, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const int open = lines.indexOf(QStringLiteral("```sql"));
        const int close = lines.indexOf(QStringLiteral("```"), open + 1);
        QVERIFY2(open >= 0 && close > open,
                 qPrintable(QStringLiteral("no ```sql block under \"%1\"").arg(QLatin1String(definitionsHeading))));

        QFile file(DispatcherTables::path());
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.errorString()));
        const QString definitions = DispatcherTables::withoutComments(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')));
        // Line by line, so that a difference is shown where it is.
        QCOMPARE(DispatcherTables::withoutComments(lines.mid(open + 1, close - open - 1)).split(QLatin1Char('\n')),
                 definitions.split(QLatin1Char('\n')));

        const QMap<QString, QString> tables = DispatcherTables::read(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(tables.keys(), (QStringList{QStringLiteral("cdr"), QStringLiteral("options"),
                                             QStringLiteral("recordings")}));
    }

    // Each row of the column table names its table in its first cell (or leaves it empty for the
    // table above) and its columns as code spans in its second.
    void columnTableNamesEachColumn()
    {
        QString error;
        const QStringList lines = section(documentLines(&error), columnsHeading, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        static const QRegularExpression codeSpan(QStringLiteral("`([^`]+)`"));
        QMap<QString, QSet<QString>> listed;
        QString table;
        for (const QString &line : lines) {
            const QStringList cells = line.split(QLatin1Char('|'));
            if (cells.size() < 4 || !cells.at(2).contains(QLatin1Char('`')))
                continue;
            const QString first = cells.at(1).trimmed();
            if (!first.isEmpty())
                table = first.mid(1, first.size() - 2);
            for (auto m = codeSpan.globalMatch(cells.at(2)); m.hasNext();)
                listed[table].insert(m.next().captured(1));
        }
        const QMap<QString, QString> tables = DispatcherTables::read(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const char *name : {"cdr", "recordings"}) {
            const QString t = QLatin1String(name);
            QCOMPARE(sorted(listed.value(t)), sorted(columnsOf(tables.value(t))));
        }
    }
};

QTEST_GUILESS_MAIN(tst_tabledefinitions)
#include "tst_tabledefinitions.moc"
