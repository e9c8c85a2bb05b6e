// SPDX-License-Identifier: GPL-3.0-or-later
// The console's memory on a real X server: the main window of a sign-in period, signed in to the
// stand-in server with a large directory (10,000 subscribers in 40 groups), shown on Xvfb through Qt's
// xcb platform. It runs twice, each time in a process of its own: once with the OpenGL integration
// that Qt's xcb platform chooses by itself, and once as the console starts (it draws no OpenGL and
// keeps that integration out). Each reports its resident memory and the OpenGL driver and LLVM
// libraries it mapped.
//   window_bench [subscribers=10000]
// Needs Xvfb; build without sanitizers (Release) for meaningful figures.
#include "ConferenceListModel.h"
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchNetwork.h"
#include "FreeSwitchStandIn.h"
#include "Globals.h"
#include "MainWindow.h"
#include "SignedInConsole.h"
#include "UserListModel.h"
#include "VelmarDispatcher.h"
#include "XMLConfig.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Answered when every request before it has been.
class Marker : public QObject
{
    Q_OBJECT
public:
    bool answered = false;
public slots:
    void reply(const QString &, const QVariant &) { answered = true; }
};

// A field of /proc/self/status in kB.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The OpenGL drivers, LLVM and Qt's OpenGL integrations this process has mapped, by file name (not the
// vendor-neutral dispatch libraries libGL, libGLX, libEGL and libGLdispatch, which the program links).
QStringList glLibraries()
{
    static const QRegularExpression gl(QStringLiteral("/(libGLX_[^/]*|libEGL_[^/]*|[^/]*_dri\\.so|libLLVM[^/"
                                                      "]*|libgallium[^/]*|libqxcb-[^/]*-integration\\.so)$"));
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> names;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch match = gl.match(QString::fromLocal8Bit(line));
        if (match.hasMatch())
            names.insert(match.captured(1));
    }
    QStringList sorted = names.values();
    sorted.sort();
    return sorted;
}

// One window process: signs in to the stand-in on `port`, shows the window and reports.
int window(bool asTheConsole, quint16 port, const QString &password, int subscribers, int argc, char **argv)
{
    if (asTheConsole)
        VelmarDispatcher::keepOpenGlOut();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    config = XMLConfig(dir.filePath(QStringLiteral("VelmarDispatcher.xml")));
    config.ExternalUA = true;
    config.AlarmSound = false;
    VelmarDispatcher::applyLook(app);

    SignedInConsole console(QStringLiteral("100000"));
    config.LoginUri = dispatcherUri;
    config.LoginUser = QStringLiteral("100000");
    config.LoginHost = QStringLiteral("127.0.0.1");
    VelmarDispatcher::createPeriodObjects();
    VelmarDispatcher::restoreGeometry(mainWindow, config);

    // The marker is asked for once the subscriber list is in, after the requests of every subscriber's
    // data and the conference list: its reply comes when the directory is loaded.
    Marker marker;
    QObject::connect(console.users, &UserListModel::userListReloaded, &marker, [&] {
        console.link->sendRequest(QStringLiteral("api version\n\n"), &marker, "reply", QVariant());
    });
    console.link->connectToServer(QStringLiteral("127.0.0.1"), port, password);
    if (!waitUntil([&] { return marker.answered; }, 600000)) {
        printf("the directory did not load\n");
        return 1;
    }
    int rows = 0;
    for (int g = 0; g < console.users->rowCount(); ++g)
        rows += console.users->rowCount(console.users->index(g, 0));
    // Painted and settled.
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return settle.elapsed() > 3000; });

    const QStringList libraries = glLibraries();
    printf("%s: resident %.1f MB (peak %.1f MB), %d subscriber rows, OpenGL driver and LLVM mapped: %s\n",
           asTheConsole ? "as the console starts" : "Qt's own choice     ", statusKb("VmRSS:") / 1024.0,
           statusKb("VmHWM:") / 1024.0, rows,
           libraries.isEmpty() ? "none" : qPrintable(libraries.join(", ")));
    fflush(stdout);
    VelmarDispatcher::deletePeriodObjects();
    return rows == subscribers ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 6 && qstrcmp(argv[1], "--window") == 0)
        return window(qstrcmp(argv[2], "console") == 0, quint16(QByteArray(argv[3]).toUInt()), argv[4],
                      QByteArray(argv[5]).toInt(), argc, argv);

    qputenv("QT_QPA_PLATFORM", "offscreen"); // the server side needs no display
    QGuiApplication app(argc, argv);
    const int subscribers = app.arguments().value(1, QStringLiteral("10000")).toInt();

    FreeSwitchStandIn server;
    FreeSwitchNetwork network(&server, QStringLiteral("127.0.0.1"));
    for (int i = 0; i < subscribers; ++i) {
        const QString id = QString::number(100000 + i);
        network.addSubscriber({id,
                               QStringLiteral("Абонент ") + id,
                               {QStringLiteral("Группа %1").arg(i % 40, 2, 10, QLatin1Char('0'))},
                               i % 7 != 0,
                               i % 50 == 0 ? QStringLiteral("dispatcher") : QString()});
    }
    network.addMember(QStringLiteral("0"), QStringLiteral("100000"));
    if (!server.listen()) {
        fprintf(stderr, "cannot listen\n");
        return 1;
    }

    const XvfbServer xserver;
    if (xserver.display().isEmpty()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QString display = QString::fromLatin1(xserver.display());

    printf("%d subscribers, main window on Xvfb %s\n", subscribers, qPrintable(display));
    fflush(stdout);
    int failed = 0;
    QList<double> resident;
    for (const char *mode : {"qt", "console"}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
        child.setProcessEnvironment(env);
        child.setStandardErrorFile(QProcess::nullDevice()); // the console's log lines
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--window"), QString::fromLatin1(mode), QString::number(server.port()),
                     server.password(), QString::number(subscribers)});
        // The server is served meanwhile.
        if (!child.waitForStarted() ||
            !waitUntil([&] { return child.state() == QProcess::NotRunning; }, 600000) ||
            child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            ++failed;
        const QString report = QString::fromLocal8Bit(child.readAllStandardOutput());
        printf("%s", qPrintable(report));
        resident << QRegularExpression(QStringLiteral("resident ([0-9.]+) MB"))
                        .match(report)
                        .captured(1)
                        .toDouble();
    }
    if (failed == 0 && resident.value(1) > 0)
        printf("the console's choice keeps %.1f MB less resident: %.2f of Qt's own\n",
               resident.value(0) - resident.value(1), resident.value(1) / resident.value(0));
    return failed;
}

#include "main_window_bench.moc"
