// SPDX-License-Identifier: GPL-3.0-or-later
// The one-command try-out as a new user meets it: scripts/try-console.sh on the built tree (its
// install and build steps left out) on an X display of its own with a window manager, without a
// session bus, the console signing in to the sample network by itself. The test drives the console
// as a user would, with the pointer and the keyboard (xdotool), and reads its window in screenshots:
// the main window's landmarks (the toolbar at the left, the warning panel across the top, the page's
// columns), a subscriber's profile opened after the host-key question, the records of the two days
// before found and one of them played into the dispatcher's conference, and the sample phone book.
// Once the window is closed the script ends cleanly: everything it started has stopped by itself,
// its files are gone and the machine's known hosts are untouched.
#include "LogLines.h"
#include "Look.h"
#include "TestEnv.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {

const QString consoleTitle = QStringLiteral("Velmar-Didididezu-830");

// Runs a program on the display to its end; true when it succeeded. What it printed goes to `out`.
bool run(const QString &program, const QStringList &arguments, const QString &display, QString *out = nullptr)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

// A window the window manager shows.
struct ShownWindow
{
    QString id;
    QRect geometry;
    QString title;
};

QList<ShownWindow> shownWindows(const QString &display)
{
    // "<id> <desktop> <x> <y> <width> <height> <host> <title>"
    static const QRegularExpression line(QStringLiteral(
        "^(0x[0-9a-f]+)\\s+-?\\d+\\s+(-?\\d+)\\s+(-?\\d+)\\s+(\\d+)\\s+(\\d+)\\s+\\S+\\s(.*)$"));
    QList<ShownWindow> windows;
    QString listing;
    run(QStringLiteral("wmctrl"), {QStringLiteral("-l"), QStringLiteral("-G")}, display, &listing);
    for (const QString &text : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = line.match(text);
        if (m.hasMatch())
            windows << ShownWindow{m.captured(1),
                                   QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                                         m.captured(5).toInt()),
                                   m.captured(6)};
    }
    return windows;
}

// Where the main window's landmarks are in a picture of it.
struct Landmarks
{
    QRect toolbarAction;            // the selected page action, in the accent colour
    QRect panel;                    // the warning panel, in its own colour
    QList<QPair<int, int>> columns; // white columns at least 150 px wide just below the panel

    QString text() const
    {
        QString out = QStringLiteral("page action %1,%2 %3x%4; panel %5,%6 %7x%8; columns")
                          .arg(toolbarAction.x())
                          .arg(toolbarAction.y())
                          .arg(toolbarAction.width())
                          .arg(toolbarAction.height())
                          .arg(panel.x())
                          .arg(panel.y())
                          .arg(panel.width())
                          .arg(panel.height());
        for (const auto &c : columns)
            out += QStringLiteral(" %1-%2").arg(c.first).arg(c.second);
        return out;
    }
};

// The first run of `colour` along a line of pixels, from `from` on in steps of `step` (rightwards
// along a row or downwards along a column): its first and last position on the line, or (-1, -1).
QPair<int, int> firstRun(const QImage &image, QPoint from, const QPoint &step, const QColor &colour)
{
    const auto along = [&](const QPoint &p) { return step.x() != 0 ? p.x() : p.y(); };
    while (image.valid(from) && image.pixelColor(from) != colour)
        from += step;
    if (!image.valid(from))
        return {-1, -1};
    const int start = along(from);
    while (image.valid(from) && image.pixelColor(from) == colour)
        from += step;
    return {start, along(from) - 1};
}

QPair<int, int> runOnRow(const QImage &image, int y, const QColor &colour, int from = 0)
{
    return firstRun(image, QPoint(from, y), QPoint(1, 0), colour);
}

QPair<int, int> runInColumn(const QImage &image, int x, const QColor &colour, int from = 0)
{
    return firstRun(image, QPoint(x, from), QPoint(0, 1), colour);
}

Landmarks landmarks(const QImage &shot)
{
    Landmarks seen;
    const auto action = runInColumn(shot, 5, Look::accent());
    if (action.first < 0)
        return seen;
    const auto actionColumns = runOnRow(shot, action.first + 1, Look::accent());
    seen.toolbarAction =
        QRect(actionColumns.first, action.first, actionColumns.second - actionColumns.first + 1,
              action.second - action.first + 1);
    const auto panel = runOnRow(shot, 5, Look::warningBackground(), actionColumns.second);
    if (panel.first < 0)
        return seen;
    const int panelHeight = runInColumn(shot, shot.width() - 1, Look::warningBackground()).second + 1;
    seen.panel = QRect(panel.first, 0, panel.second - panel.first + 1, panelHeight);
    for (int x = panel.first, y = panelHeight + 5; x < shot.width();) {
        const auto white = runOnRow(shot, y, QColor(Qt::white), x);
        if (white.first < 0)
            break;
        if (white.second - white.first + 1 >= 150)
            seen.columns << white;
        x = white.second + 1;
    }
    return seen;
}

// The first pixel of `colour` in a part of a picture, column by column from the left; null when none.
QPoint firstOf(const QImage &shot, const QColor &colour, const QRect &area)
{
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (shot.pixelColor(x, y) == colour)
                return QPoint(x, y);
    return {};
}

// A point inside the left one of the first two boxes side by side in a column from row `top` on:
// the first two rows crossed by the frames of two boxes 60 to 200 px wide are its top and bottom.
QPoint firstOfTwoBoxes(const QImage &shot, const QPair<int, int> &column, int top)
{
    QList<int> frameRows;
    int left = 0;
    for (int y = top; y < shot.height() && frameRows.size() < 2; ++y) {
        QList<int> boxes;
        for (int x = column.first; x < column.second;) {
            const QColor colour = shot.pixelColor(x, y);
            int end = x;
            while (end < column.second && shot.pixelColor(end, y) == colour)
                ++end;
            if (colour != QColor(Qt::white) && end - x >= 60 && end - x <= 200)
                boxes << x;
            x = end;
        }
        if (boxes.size() == 2 && (frameRows.isEmpty() || y > frameRows.last() + 5)) {
            frameRows << y;
            left = boxes.first();
        }
    }
    return frameRows.size() < 2 ? QPoint() : QPoint(left + 5, (frameRows.first() + frameRows.last()) / 2);
}

// Lines of dark text in a part of a picture: bands of rows with a dark pixel in them.
int textLines(const QImage &shot, const QRect &area)
{
    int lines = 0;
    bool inLine = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool dark = false;
        for (int x = area.left(); x <= area.right() && !dark; ++x)
            dark = shot.pixelColor(x, y).lightness() < 100;
        lines += dark && !inLine;
        inLine = dark;
    }
    return lines;
}

// The network namespace a process runs in ("net:[<inode>]"), empty when it is gone.
QByteArray networkNamespace(const QString &pid)
{
    char target[64] = {};
    const ssize_t size = ::readlink(QStringLiteral("/proc/%1/ns/net").arg(pid).toLocal8Bit().constData(),
                                    target, sizeof target - 1);
    return size > 0 ? QByteArray(target, int(size)) : QByteArray();
}

// The try-out's processes: every process in the network namespace of `pid`, as "<pid> <command>".
QStringList namespaceProcesses(const QString &pid)
{
    const QByteArray own = networkNamespace(pid);
    QStringList found;
    if (own.isEmpty())
        return found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number || networkNamespace(entry) != own)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly))
            found << entry + QLatin1Char(' ') +
                         QString::fromUtf8(cmdline.readAll().replace('\0', ' ')).trimmed();
    }
    return found;
}

} // namespace

class tst_tryconsole : public QObject
{
    Q_OBJECT

    QProcess xserver;
    QProcess windowManager;
    QString display;
    QString window; // the console's main window

    bool xdotool(const QStringList &arguments, QString *out = nullptr)
    {
        return run(QStringLiteral("xdotool"), arguments, display, out);
    }
    bool click(const QPoint &at, int button = 1)
    {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                        QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                        QString::number(button)});
    }
    bool keys(const QStringList &names)
    {
        return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} +
                       names);
    }
    bool type(const QString &text)
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"), text});
    }
    // A picture of a window, also left in the test's folder as <name>.png.
    QImage picture(const QString &id, const QString &name)
    {
        const QString file = QDir::current().filePath(name + QStringLiteral(".png"));
        QFile::remove(file);
        if (!run(QStringLiteral("import"), {QStringLiteral("-window"), id, file}, display))
            return {};
        return QImage(file);
    }
    // The windows the console shows beside its main window.
    QList<ShownWindow> otherWindows()
    {
        QList<ShownWindow> others;
        for (const ShownWindow &w : shownWindows(display))
            if (w.id != window)
                others << w;
        return others;
    }

private slots:
    void initTestCase()
    {
        // The script makes a network namespace of its own: it runs as root, in the test environment.
        REQUIRE_TEST_SERVICE("TEST_RUN_DIR");
        for (const char *program : {"Xvfb", "openbox", "wmctrl", "import", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                if (TestEnv::servicesRequired())
                    QFAIL(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(program))));
                QSKIP("needs Xvfb, openbox, wmctrl, ImageMagick and xdotool (scripts/install-deps.sh)");
            }
        }
        // A display of its own. The try-out's console, in a network namespace of its own, reaches it
        // through its socket file, which belongs to the server that holds the display's lock file:
        // Xvfb refuses a number another server holds. (Started with -displayfd, Xvfb takes no lock
        // and the first number free in its own namespace, and so another namespace's socket file.)
        // Without -noreset the server resets when its first client leaves, and a client connecting
        // then (the window manager, after the check that the server answers) may be refused.
        const int first = 100 + int(QCoreApplication::applicationPid() % 800);
        for (int number = first; display.isEmpty() && number < first + 50; ++number) {
            const QString candidate = QLatin1Char(':') + QString::number(number);
            xserver.start(QStringLiteral("Xvfb"), {candidate, QStringLiteral("-screen"), QStringLiteral("0"),
                                                   QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                   QStringLiteral("tcp"), QStringLiteral("-noreset")});
            QVERIFY(xserver.waitForStarted());
            const auto holdsLock = [&] {
                QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
                return lock.open(QIODevice::ReadOnly) &&
                       lock.readAll().trimmed().toLongLong() == xserver.processId();
            };
            QTRY_VERIFY_WITH_TIMEOUT(
                xserver.state() == QProcess::NotRunning ||
                    (holdsLock() &&
                     run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}, candidate)),
                30000);
            if (xserver.state() == QProcess::Running)
                display = candidate;
        }
        QVERIFY2(!display.isEmpty(), "no display free");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        windowManager.setProcessEnvironment(env);
        windowManager.setProcessChannelMode(QProcess::MergedChannels);
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(windowManager.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}, display) ||
                                     windowManager.state() == QProcess::NotRunning,
                                 30000);
        QVERIFY2(windowManager.state() == QProcess::Running, windowManager.readAll().constData());
    }

    void cleanupTestCase()
    {
        for (QProcess *p : {&windowManager, &xserver}) {
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
        }
    }

    void everyPageShowsContentThenCleanEnd()
    {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));          // the tests' offscreen platform
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no session bus is given
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        const QString top = TestEnv::value("TESTS_SOURCE_DIR") + QStringLiteral("/..");
        script.start(QStringLiteral("bash"),
                     {top + QStringLiteral("/scripts/try-console.sh"), QStringLiteral("--no-install"),
                      QStringLiteral("--no-build"), QStringLiteral("--build-dir"),
                      QCoreApplication::applicationDirPath() + QStringLiteral("/..")});
        QVERIFY(script.waitForStarted());
        const auto stop = qScopeGuard([&script] {
            if (script.state() != QProcess::NotRunning) {
                script.terminate();
                if (!script.waitForFinished(60000))
                    script.kill();
            }
        });
        QString printed;
        const auto read = [&] {
            printed += QString::fromUtf8(script.readAll());
            return printed;
        };

        // The script says how to sign in by hand and where the console writes its logs.
        static const QRegularExpression logsLine(QStringLiteral("Console logs: (\\S+)"));
        QTRY_VERIFY2_WITH_TIMEOUT(logsLine.match(read()).hasMatch() || script.state() == QProcess::NotRunning,
                                  qPrintable(printed), 120000);
        QVERIFY2(logsLine.match(printed).hasMatch(), qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("sign in as 100@127.0.0.1 with the password")));
        const QString logs = logsLine.match(printed).captured(1);
        const auto debugLog = [&] {
            const QStringList files =
                QDir(logs).entryList({QStringLiteral("debug*.log")}, QDir::Files, QDir::Name);
            return files.isEmpty() ? QStringList() : logLines(logs + QLatin1Char('/') + files.last());
        };

        // Signed in by itself, with the remembered account.
        const QString signedIn =
            QStringLiteral("Подключение к FreeSwitch серверу через систему ESL прошло успешно");
        QTRY_VERIFY2_WITH_TIMEOUT(
            logLines(logs + QStringLiteral("/main.log")).join(QLatin1Char('\n')).contains(signedIn) ||
                script.state() == QProcess::NotRunning,
            qPrintable(read()), 120000);
        QVERIFY2(script.state() == QProcess::Running, qPrintable(read()));

        // The signed-in console's window, as the window manager shows it.
        ShownWindow main;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                for (const ShownWindow &w : shownWindows(display))
                    if (w.title == consoleTitle)
                        main = w;
                return !main.id.isEmpty();
            }(),
            qPrintable(read()), 120000);
        window = main.id;
        const QImage shot = picture(window, QStringLiteral("console"));
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.size(), main.geometry.size());
        // Maximised on the 1280 x 800 screen (less the window manager's title bar).
        QVERIFY2(shot.width() >= 1200 && shot.height() >= 700,
                 qPrintable(QStringLiteral("%1x%2").arg(shot.width()).arg(shot.height())));
        const Landmarks seen = landmarks(shot);
        // The toolbar at the left, its shown page's action at its top in the accent colour and as wide
        // as the actions' images (58 px)...
        QVERIFY2(seen.toolbarAction.left() < 10 && seen.toolbarAction.top() < 10 &&
                     seen.toolbarAction.width() >= 58 && seen.toolbarAction.width() <= 70 &&
                     seen.toolbarAction.height() >= 40,
                 qPrintable(seen.text()));
        // ...the warning panel across the rest of the top, showing the watched subscriber who is not
        // registered...
        QVERIFY2(seen.panel.left() > seen.toolbarAction.right() &&
                     seen.panel.left() <= seen.toolbarAction.right() + 12 &&
                     seen.panel.right() == shot.width() - 1 && seen.panel.top() == 0 &&
                     seen.panel.height() >= 24 && seen.panel.height() <= 60,
                 qPrintable(seen.text()));
        // ...and below it the conferences page: its white columns side by side (subscribers,
        // conferences, members, program log).
        QVERIFY2(seen.columns.size() == 4, qPrintable(seen.text()));
        // The page actions lie one under another, the shown one first.
        const QRect firstAction = seen.toolbarAction;
        const auto action = [&](int page) {
            return firstAction.center() + QPoint(0, page * (firstAction.height() + 1));
        };
        const QString pid = [&] {
            QString out;
            xdotool({QStringLiteral("getwindowpid"), window}, &out);
            return out.trimmed();
        }();
        const QStringList tryOut = namespaceProcesses(pid);
        for (const char *server : {"mariadbd", "sshd", "freeswitch_standin", "dbus-daemon"})
            QVERIFY2(tryOut.join(QLatin1Char('\n')).contains(QLatin1String(server)),
                     qPrintable(tryOut.join('\n')));

        // A subscriber's profile: the dispatcher's own entry, selected at the top of the subscriber
        // tree, through its menu's last entry. The first connection to the server asks whether to
        // trust its key; the answer "Подключиться" is the button beside the default "Отменить".
        const int treeX = seen.columns.first().first + 10;
        const auto ownEntry = runInColumn(shot, treeX, Look::subscriberSelected(), seen.panel.bottom() + 1);
        QVERIFY2(ownEntry.first > 0, "no selected entry in the subscriber tree");
        const QPoint entry(treeX + 100, (ownEntry.first + ownEntry.second) / 2);
        QVERIFY(click(entry, 3));
        // The menu opens at the pointer, over the entry.
        QTRY_VERIFY_WITH_TIMEOUT(picture(window, QStringLiteral("menu")).pixelColor(entry + QPoint(20, 10)) !=
                                     Look::subscriberSelected(),
                                 30000);
        QVERIFY(keys({QStringLiteral("Up"), QStringLiteral("Return")}));
        QTRY_VERIFY2_WITH_TIMEOUT(otherWindows().size() == 1, "no host-key question", 30000);
        const QImage question = picture(otherWindows().first().id, QStringLiteral("host-key-question"));
        QVERIFY(!question.isNull());
        QVERIFY(keys({QStringLiteral("shift+Tab"), QStringLiteral("space")}));
        const QString profileTitle = QStringLiteral("Информация о пользователе Диспетчер Смирнова");
        QTRY_VERIFY2_WITH_TIMEOUT(otherWindows().size() == 1 && otherWindows().first().title == profileTitle,
                                  qPrintable(otherWindows().value(0).title), 30000);
        const ShownWindow profile = otherWindows().first();
        QVERIFY(!picture(profile.id, QStringLiteral("profile")).isNull());
        QVERIFY(
            run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), profile.id}, display));
        QTRY_VERIFY_WITH_TIMEOUT(otherWindows().isEmpty(), 30000);

        // The main window on the sample network, the picture the documents show: left here as
        // main-window.png and, when DISPATCHER_DOCS_PICTURE names a file, written there as well.
        const QImage mainWindow = picture(window, QStringLiteral("main-window"));
        QVERIFY(!mainWindow.isNull());
        const QString docsPicture = qEnvironmentVariable("DISPATCHER_DOCS_PICTURE");
        if (!docsPicture.isEmpty())
            QVERIFY2(mainWindow.save(docsPicture, "PNG"), qPrintable(docsPicture));

        // The records page: the first date set two days back (year, month, then day, each section
        // chosen with Tab), and Enter searches. The first date editor is the first of the two boxes
        // side by side in the filter column.
        QVERIFY(click(action(1)));
        QImage records;
        QTRY_VERIFY_WITH_TIMEOUT((records = picture(window, QStringLiteral("records-page")),
                                  landmarks(records).toolbarAction.top() > firstAction.bottom()),
                                 30000);
        const Landmarks recordsPage = landmarks(records);
        QCOMPARE(recordsPage.columns.size(), 3);
        const QPoint fromDate =
            firstOfTwoBoxes(records, recordsPage.columns.first(), recordsPage.panel.bottom() + 1);
        QVERIFY2(!fromDate.isNull(), "no date editors on the records page");
        const QDate from = QDate::currentDate().addDays(-2);
        QVERIFY(click(fromDate));
        QVERIFY(keys({QStringLiteral("Tab"), QStringLiteral("Tab")}));
        QVERIFY(type(from.toString(QStringLiteral("yyyy"))));
        QVERIFY(keys({QStringLiteral("shift+Tab")}));
        QVERIFY(type(from.toString(QStringLiteral("MM"))));
        QVERIFY(keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab")}));
        QVERIFY(type(from.toString(QStringLiteral("dd"))));
        QVERIFY(keys({QStringLiteral("Return")}));
        // The records found fill the list, a row above each of its separators.
        const QPair<int, int> list = recordsPage.columns.at(1);
        const auto separators = [&](const QImage &image) {
            QList<int> found;
            for (int y = recordsPage.panel.bottom() + 1; y < image.height(); ++y)
                if (image.pixelColor(list.first + 60, y) == Look::recordSeparator())
                    found << y;
            return found;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            (records = picture(window, QStringLiteral("records-found")), separators(records).size() >= 10),
            qPrintable(QString::number(separators(records).size())), 30000);

        // The first record, selected, plays into the dispatcher's conference: the play button is the
        // first blue thing in the player's bar at the bottom of the record's column.
        QVERIFY(click(QPoint(list.first + 60, separators(records).first() - 20)));
        const QPair<int, int> details = recordsPage.columns.at(2);
        QPoint play;
        QTRY_VERIFY_WITH_TIMEOUT((records = picture(window, QStringLiteral("record-selected")),
                                  play = firstOf(records, Look::accent(),
                                                 QRect(QPoint(details.first, records.height() - 60),
                                                       QPoint(details.second, records.height() - 1))),
                                  !play.isNull()),
                                 30000);
        QVERIFY(click(play + QPoint(8, 4)));
        QTRY_VERIFY2_WITH_TIMEOUT(
            debugLog().join(QLatin1Char('\n')).contains(QLatin1String("+OK (play) Playing file")),
            qPrintable(otherWindows().value(0).title), 30000);
        QVERIFY(otherWindows().isEmpty());

        // The phone book page shows the sample phone book, many lines of it.
        QVERIFY(click(action(3)));
        QImage book;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (book = picture(window, QStringLiteral("phone-book")),
             textLines(book, QRect(firstAction.right() + 10, seen.panel.bottom() + 1, 600,
                                   book.height() - seen.panel.bottom() - 2)) >= 20),
            "the phone book page shows few lines", 30000);

        // Closing the window ends the console, and the script stops everything after it: nothing had
        // to be stopped for it, nothing of it is left running and its files are gone.
        QVERIFY(run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window}, display));
        QTRY_VERIFY2_WITH_TIMEOUT(script.state() == QProcess::NotRunning, qPrintable(read()), 120000);
        read();
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QVERIFY2(script.exitCode() == 0, qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("The console has exited (0)")));
        QVERIFY2(!printed.contains(QStringLiteral("Stopping what was left running")), qPrintable(printed));
        for (const QString &process : tryOut)
            QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/") + process.section(QLatin1Char(' '), 0, 0)),
                     qPrintable(process));
        QVERIFY2(!QFileInfo::exists(logs), "the script's files are left behind");
        QVERIFY2(!QFileInfo::exists(QStringLiteral("/root/.ssh/known_hosts")),
                 "the machine's known hosts changed");
    }
};

QTEST_MAIN(tst_tryconsole)
#include "tst_tryconsole.moc"
