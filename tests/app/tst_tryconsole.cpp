// SPDX-License-Identifier: GPL-3.0-or-later
// The one-command try-out as a new user meets it: scripts/try-console.sh on the built tree (its
// install and build steps left out) on an X display of its own with a window manager, the console
// signing in to the sample network by itself, a screenshot of its window with the main window's
// landmarks (the toolbar at the left, the warning panel across the top, the page's columns), and the
// script ending cleanly, everything stopped, once the console's window is closed.
#include "LogLines.h"
#include "Look.h"
#include "TestEnv.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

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
    QRect toolbarAction; // the selected page action, in the accent colour, on the window's top row
    QRect panel;         // the warning panel, in its own colour
    int pageColumns = 0; // white columns at least 150 px wide just below the panel

    QString text() const
    {
        return QStringLiteral("page action %1,%2 %3x%4; panel %5,%6 %7x%8; %9 page columns")
            .arg(toolbarAction.x())
            .arg(toolbarAction.y())
            .arg(toolbarAction.width())
            .arg(toolbarAction.height())
            .arg(panel.x())
            .arg(panel.y())
            .arg(panel.width())
            .arg(panel.height())
            .arg(pageColumns);
    }
};

// The first run of `colour` on row y from x on: [start, end], or (-1, -1).
QPair<int, int> runOnRow(const QImage &image, int y, const QColor &colour, int from = 0)
{
    int x = from;
    while (x < image.width() && image.pixelColor(x, y) != colour)
        ++x;
    if (x == image.width())
        return {-1, -1};
    const int start = x;
    while (x < image.width() && image.pixelColor(x, y) == colour)
        ++x;
    return {start, x - 1};
}

int runDown(const QImage &image, int x, const QColor &colour)
{
    int y = 0;
    while (y < image.height() && image.pixelColor(x, y) == colour)
        ++y;
    return y;
}

Landmarks landmarks(const QImage &shot)
{
    Landmarks seen;
    const int row = 5;
    const auto action = runOnRow(shot, row, Look::accent());
    if (action.first >= 0)
        seen.toolbarAction = QRect(action.first, row, action.second - action.first + 1, 1);
    const auto panel = runOnRow(shot, row, Look::warningBackground(), qMax(0, action.second));
    if (panel.first < 0)
        return seen;
    const int panelHeight = runDown(shot, shot.width() - 1, Look::warningBackground());
    seen.panel = QRect(panel.first, 0, panel.second - panel.first + 1, panelHeight);
    for (int x = panel.first, y = panelHeight + 5; x < shot.width();) {
        const auto white = runOnRow(shot, y, QColor(Qt::white), x);
        if (white.first < 0)
            break;
        seen.pageColumns += white.second - white.first + 1 >= 150;
        x = white.second + 1;
    }
    return seen;
}

} // namespace

class tst_tryconsole : public QObject
{
    Q_OBJECT

    QProcess xserver;
    QProcess windowManager;
    QString display;

private slots:
    void initTestCase()
    {
        // The script makes a network namespace of its own: it runs as root, in the test environment.
        REQUIRE_TEST_SERVICE("TEST_RUN_DIR");
        for (const char *program : {"Xvfb", "openbox", "wmctrl", "import"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                if (TestEnv::servicesRequired())
                    QFAIL(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(program))));
                QSKIP("needs Xvfb, openbox, wmctrl and ImageMagick (scripts/install-deps.sh)");
            }
        }
        // A display of its own: the server picks a free number and prints it once it is ready.
        xserver.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        QVERIFY(xserver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xserver.canReadLine(), 30000);
        display = QLatin1Char(':') + QString::fromLatin1(xserver.readLine()).trimmed();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        windowManager.setProcessEnvironment(env);
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(windowManager.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}, display), 30000);
    }

    void cleanupTestCase()
    {
        for (QProcess *p : {&windowManager, &xserver}) {
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
        }
    }

    void signedInConsoleThenCleanEnd()
    {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tests' offscreen platform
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

        // Signed in by itself, with the remembered account.
        const QString signedIn =
            QStringLiteral("Подключение к FreeSwitch серверу через систему ESL прошло успешно");
        QTRY_VERIFY2_WITH_TIMEOUT(
            logLines(logs + QStringLiteral("/main.log")).join(QLatin1Char('\n')).contains(signedIn),
            qPrintable(read()), 120000);

        // The signed-in console's window, as the window manager shows it.
        ShownWindow window;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                for (const ShownWindow &w : shownWindows(display))
                    if (w.title == consoleTitle)
                        window = w;
                return !window.id.isEmpty();
            }(),
            qPrintable(read()), 120000);
        const QString picture = QDir::current().filePath(QStringLiteral("console.png"));
        QFile::remove(picture);
        QVERIFY(run(QStringLiteral("import"), {QStringLiteral("-window"), window.id, picture}, display));
        const QImage shot(picture);
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.size(), window.geometry.size());
        // Maximised on the 1280 x 800 screen (less the window manager's title bar).
        QVERIFY2(shot.width() >= 1200 && shot.height() >= 700,
                 qPrintable(QStringLiteral("%1x%2").arg(shot.width()).arg(shot.height())));
        const Landmarks seen = landmarks(shot);
        // The toolbar at the left, its shown page's action in the accent colour and as wide as the
        // actions' images (58 px)...
        QVERIFY2(seen.toolbarAction.left() < 10 && seen.toolbarAction.width() >= 58 &&
                     seen.toolbarAction.width() <= 70,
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
        QVERIFY2(seen.pageColumns == 4, qPrintable(seen.text()));

        // Closing the window ends the console, and the script stops everything after it.
        QVERIFY(
            run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window.id}, display));
        QTRY_VERIFY2_WITH_TIMEOUT(script.state() == QProcess::NotRunning, qPrintable(read()), 120000);
        read();
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QVERIFY2(script.exitCode() == 0, qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("The console has exited (0)")));
        QVERIFY2(!QFileInfo::exists(logs), "the script's files are left behind");
    }
};

QTEST_MAIN(tst_tryconsole)
#include "tst_tryconsole.moc"
