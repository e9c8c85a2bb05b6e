// SPDX-License-Identifier: GPL-3.0-or-later
// The table of configuration keys in docs/server-side.md against the program: every key a save
// writes and every name the configuration code looks for is listed, every listed key is still
// written or read, and each listed default is what a fresh configuration writes.
#include "EverySetting.h"
#include "XMLConfig.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const char *const tableHeading = "### Configuration keys";

QString sourceTop()
{
    return QDir(qEnvironmentVariable("TESTS_SOURCE_DIR") + QStringLiteral("/..")).absolutePath();
}

struct Row
{
    QString key;
    QString defaultCell;
};

// The section under tableHeading: its rows (those whose first cell is a code span) and every code
// span in it, the values the table names among them.
struct Table
{
    QList<Row> rows;
    QSet<QString> codeSpans;
};

Table readTable(const QString &path, QString *error)
{
    Table table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return table;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const int start = lines.indexOf(QLatin1String(tableHeading));
    if (start < 0) {
        *error = path + QStringLiteral(": no heading \"") + QLatin1String(tableHeading) + QLatin1Char('"');
        return table;
    }
    static const QRegularExpression codeSpan(QStringLiteral("`([^`]+)`"));
    for (int i = start + 1; i < lines.size() && !lines.at(i).startsWith(QLatin1Char('#')); ++i) {
        const QString &line = lines.at(i);
        for (auto m = codeSpan.globalMatch(line); m.hasNext();)
            table.codeSpans.insert(m.next().captured(1));
        if (!line.startsWith(QLatin1String("| `")))
            continue;
        const QStringList cells = line.split(QLatin1Char('|'));
        if (cells.size() < 5) {
            *error = path + QStringLiteral(": a row of fewer than three cells: ") + line;
            return table;
        }
        QString key = cells.at(1).trimmed();
        key = key.mid(1, key.size() - 2);
        table.rows.append({key, cells.at(2).trimmed()});
    }
    if (table.rows.isEmpty())
        *error = path + QStringLiteral(": no rows under \"") + QLatin1String(tableHeading) + QLatin1Char('"');
    return table;
}

// The names a key is made of: sections, elements, attribute.
QStringList namesOf(const QString &key)
{
    return key.split(QRegularExpression(QStringLiteral("[/@]")));
}

// The keys of a saved file with their texts: "Section/Element" for an element that holds a value
// (no child elements, and text or no attributes), "Section/Element@attribute" for each attribute.
// The document element's name is not part of a key.
QMap<QString, QString> keysOfFile(const QString &path, QString *error)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return keys;
    }
    struct Open
    {
        QString path;
        bool hasAttributes = false;
        bool hasChildren = false;
        QString text;
    };
    QVector<Open> open;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            Open element;
            if (!open.isEmpty()) {
                open.last().hasChildren = true;
                const QString parent = open.last().path;
                element.path = parent.isEmpty() ? xml.name().toString()
                                                : parent + QLatin1Char('/') + xml.name().toString();
            }
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const QXmlStreamAttribute &a : attributes)
                keys.insert(element.path + QLatin1Char('@') + a.name().toString(), a.value().toString());
            element.hasAttributes = !attributes.isEmpty();
            open.append(element);
        } else if (xml.isCharacters() && !open.isEmpty()) {
            open.last().text += xml.text();
        } else if (xml.isEndElement() && !open.isEmpty()) {
            const Open element = open.takeLast();
            if (!element.path.isEmpty() && !element.hasChildren &&
                (!element.hasAttributes || !element.text.isEmpty()))
                keys.insert(element.path, element.text);
        }
    }
    if (xml.hasError())
        *error = path + QStringLiteral(": ") + xml.errorString();
    return keys;
}

// The string literals of the configuration code that could name an element or attribute (letters,
// digits, '_' and '-'), comments left out.
QSet<QString> namesInConfigurationCode(QString *error)
{
    QSet<QString> names;
    const QDir app(sourceTop() + QStringLiteral("/app"));
    const QStringList files =
        app.entryList({QStringLiteral("XMLConfig*.cpp"), QStringLiteral("XMLConfig*.h")});
    if (files.isEmpty()) {
        *error = QStringLiteral("no XMLConfig sources in ") + app.path();
        return names;
    }
    static const QRegularExpression token(QStringLiteral(
        "//[^\\n]*|/\\*[\\s\\S]*?\\*/|'(?:[^'\\\\\\n]|\\\\.)*'|\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*$"));
    for (const QString &fileName : files) {
        QFile file(app.filePath(fileName));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
            return names;
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = token.globalMatch(text); m.hasNext();) {
            const QString literal = m.next().captured(1);
            if (name.match(literal).hasMatch())
                names.insert(literal);
        }
    }
    return names;
}

QString listed(QStringList items)
{
    items.sort();
    return items.join(QStringLiteral(", "));
}

} // namespace

class tst_configkeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString error;
        table = readTable(sourceTop() + QStringLiteral("/docs/server-side.md"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const Row &row : qAsConst(table.rows))
            tableKeys << row.key;

        // Every part of the file there, so that a save writes every key it can write.
        XMLConfig everything(dir.filePath(QStringLiteral("everything.xml")));
        setEverything(everything);
        QVERIFY(everything.Save());
        written = keysOfFile(everything.filePath(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!written.isEmpty());

        codeNames = namesInConfigurationCode(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void eachKeyIsListedOnce()
    {
        QStringList twice;
        QSet<QString> seen;
        for (const QString &key : qAsConst(tableKeys)) {
            if (seen.contains(key))
                twice << key;
            seen.insert(key);
        }
        QVERIFY2(twice.isEmpty(), qPrintable(QStringLiteral("listed more than once: ") + listed(twice)));
    }

    void everyKeyASaveWritesIsListed()
    {
        QStringList missing;
        for (auto it = written.constBegin(); it != written.constEnd(); ++it)
            if (!tableKeys.contains(it.key()))
                missing << it.key();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("written to the configuration file, not in the "
                                                              "table of docs/server-side.md: ") +
                                               listed(missing)));
    }

    // The reading code finds elements and attributes by name: each name it holds is a name of a
    // listed key or a value the table names (a key that is read but never written is caught here).
    void everyNameTheCodeLooksForIsListed()
    {
        QSet<QString> known = table.codeSpans;
        for (const QString &key : qAsConst(tableKeys))
            for (const QString &name : namesOf(key))
                known.insert(name);
        QStringList unknown;
        for (const QString &name : qAsConst(codeNames))
            if (!known.contains(name))
                unknown << name;
        QVERIFY2(unknown.isEmpty(),
                 qPrintable(QStringLiteral("named in app/XMLConfig, neither a key nor a value of the table "
                                           "in docs/server-side.md: ") +
                            listed(unknown)));
    }

    void everyListedKeyIsWrittenOrRead()
    {
        QStringList unused;
        for (const QString &key : qAsConst(tableKeys)) {
            if (written.contains(key))
                continue;
            bool named = true;
            for (const QString &name : namesOf(key))
                named = named && codeNames.contains(name);
            if (!named)
                unused << key;
        }
        QVERIFY2(unused.isEmpty(), qPrintable(QStringLiteral("in the table of docs/server-side.md, neither "
                                                             "written nor read by the program: ") +
                                              listed(unused)));
    }

    // A default is `text` (what a fresh configuration writes), "empty" (written without text) or
    // "none" (not written).
    void defaultsAreWhatAFreshConfigurationWrites()
    {
        XMLConfig fresh(dir.filePath(QStringLiteral("fresh.xml")));
        QVERIFY(fresh.Save());
        QString error;
        const QMap<QString, QString> defaults = keysOfFile(fresh.filePath(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList wrong;
        for (const Row &row : qAsConst(table.rows)) {
            const QString &cell = row.defaultCell;
            QString expected;
            if (defaults.contains(row.key))
                expected = defaults.value(row.key).isEmpty()
                               ? QStringLiteral("empty")
                               : QLatin1Char('`') + defaults.value(row.key) + QLatin1Char('`');
            else
                expected = QStringLiteral("none");
            if (cell != expected)
                wrong << row.key + QStringLiteral(" is ") + expected + QStringLiteral(", not ") + cell;
        }
        QVERIFY2(wrong.isEmpty(),
                 qPrintable(QStringLiteral("defaults in docs/server-side.md: ") + listed(wrong)));
    }

private:
    QTemporaryDir dir;
    Table table;
    QStringList tableKeys;
    QMap<QString, QString> written;
    QSet<QString> codeNames;
};

QTEST_GUILESS_MAIN(tst_configkeys)
#include "tst_configkeys.moc"
