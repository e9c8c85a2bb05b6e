// SPDX-License-Identifier: GPL-3.0-or-later
// The console on a dispatcher's desktop, whose sound server is PulseAudio: signed in to a network
// with a watched subscriber who is not registered, so the alarm sounds, then closed with Ctrl+Q,
// several times, a few consoles at a time. Every run ends with exit code 0 after its last main-log
// line, and its exit ends no connection to the sound server. Qt's PulseAudio plug-in ends its
// connection without its main loop's lock when the process's static objects are destroyed: while
// that loop's thread was at work (the desktop's other programs keep the sound server busy), the
// process aborted ("Assertion '!m->rebuild_pollfds' failed", "Assertion 'pd' failed") or crashed,
// one or two runs in a hundred. Whether that teardown runs at all does not depend on chance: a probe
// preloaded into the console (tests/support/preload) tells of every end of a connection to the sound
// server and who ended it.
#include "ConsoleProgram.h"
#include "DatabaseLock.h"
#include "FreeSwitchStandIn.h"
#include "SampleNetwork.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <link.h>
#include <linux/input.h>

#include <memory>
#include <vector>

namespace {

QProcessEnvironment soundServer()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), TestEnv::value("TEST_PULSE_SERVER"));
    return env;
}

QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libsound_teardown_probe.so");
}

// The teardown probe, preloaded after the sanitizer's runtime when this program has one (it must come
// first in a process).
QString preloadList()
{
    QStringList preload;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const QString name = QFile::decodeName(info->dlpi_name);
            if (name.contains(QLatin1String("/libasan.so")))
                *static_cast<QStringList *>(data) << name;
            return 0;
        },
        &preload);
    preload << probePath();
    return preload.join(QLatin1Char(':'));
}

// The console's environment: the sound server, with the teardown probe preloaded.
QProcessEnvironment consoleEnvironment()
{
    QProcessEnvironment env = soundServer();
    env.insert(QStringLiteral("LD_PRELOAD"), preloadList());
    return env;
}

// pactl's output, or nothing when it failed.
QByteArray pactl(const QStringList &arguments)
{
    QProcess pactl;
    pactl.setProcessEnvironment(soundServer());
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForFinished(30000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return QByteArray();
    return pactl.readAllStandardOutput();
}

// The ends of a connection to the sound server that the console's exit ran: every one by Qt's
// PulseAudio plug-in, which ends its connection only when the process's static objects are
// destroyed, and any after the console's last log line.
QStringList exitTeardowns(const QByteArray &standardError)
{
    static const QRegularExpression logLine(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d "));
    const QStringList lines = QString::fromUtf8(standardError).split(QLatin1Char('\n'));
    int lastLogLine = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (logLine.match(lines.at(i)).hasMatch())
            lastLogLine = i;
    QStringList teardowns;
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).startsWith(QLatin1String("sound-server teardown: ")) &&
            (i > lastLogLine || lines.at(i).contains(QLatin1String("qtmedia_pulse"))))
            teardowns << lines.at(i);
    return teardowns;
}

// The processes that play a stream on the sound server.
QList<qint64> playingOnSoundServer()
{
    static const QRegularExpression pid(QStringLiteral("application\\.process\\.id = \"(\\d+)\""));
    QList<qint64> pids;
    auto matches =
        pid.globalMatch(QString::fromUtf8(pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")})));
    while (matches.hasNext())
        pids << matches.next().captured(1).toLongLong();
    return pids;
}

// The desktop's other programs: they come and go on the sound server all the time, and change the
// volume and the muting of a device of theirs. Every program on the sound server hears of each change
// and asks about the device.
class Neighbour
{
public:
    ~Neighbour()
    {
        for (auto &program : programs) {
            program->kill();
            program->waitForFinished();
        }
        if (!module.isEmpty())
            pactl({QStringLiteral("unload-module"), QString::fromLatin1(module)});
    }

    bool start()
    {
        module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                        QStringLiteral("sink_name=neighbour")})
                     .trimmed();
        if (module.isEmpty())
            return false;
        for (const char *change : {"set-sink-volume neighbour +1%; pactl set-sink-volume neighbour -1%",
                                   "set-sink-mute neighbour toggle"}) {
            programs.emplace_back(new QProcess);
            programs.back()->setProcessEnvironment(soundServer());
            programs.back()->start(
                QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("while :; do pactl %1; done").arg(change)});
            if (!programs.back()->waitForStarted())
                return false;
        }
        return true;
    }

private:
    QByteArray module;
    std::vector<std::unique_ptr<QProcess>> programs;
};

} // namespace

class tst_consoleexit : public QObject
{
    Q_OBJECT

    // One console of the runs, from its start to its end.
    struct Run
    {
        std::unique_ptr<ConsoleProgram> console;
        int number = 0;
        bool shown = false;
        bool alarmSounds = false;
        QElapsedTimer age;
        QElapsedTimer shownFor;
    };

    const QString lastLine =
        QStringLiteral("[INFO   ] Выход из программы, было подключение к Freeswitch серверу");
    QStringList failures;

    // Whether the run has ended; a failure is noted with what the console said.
    bool finished(Run &run)
    {
        ConsoleProgram &console = *run.console;
        if (console.isRunning()) {
            // A console that never comes up or never ends fails its run.
            if (run.age.elapsed() < 90000)
                return false;
            failures << QStringLiteral("run %1: still running after 90 s, window %2, alarm %3; main log:\n%4")
                            .arg(run.number)
                            .arg(run.shown ? "shown" : "not shown")
                            .arg(run.alarmSounds ? "heard" : "not heard")
                            .arg(console.mainLogTexts().join(QLatin1Char('\n')));
            return true;
        }
        const QStringList lines = console.mainLogTexts();
        const QByteArray said = console.standardError();
        const QStringList teardowns = exitTeardowns(said);
        // The SIP agent ends its own connections while it runs: the probe has seen them.
        const bool probed = said.contains("sound-server teardown: ");
        if (!run.shown || !console.endedCleanly() || lines.value(lines.size() - 1) != lastLine ||
            !teardowns.isEmpty() || !probed)
            failures << QStringLiteral("run %1: window %2, exit status %3 code %4, last line \"%5\", "
                                       "sound server left at exit:%6%7\n%8")
                            .arg(run.number)
                            .arg(run.shown ? "shown" : "not shown")
                            .arg(console.process().exitStatus())
                            .arg(console.process().exitCode())
                            .arg(lines.value(lines.size() - 1),
                                 teardowns.isEmpty() ? QStringLiteral(" no") : "\n" + teardowns.join('\n'),
                                 probed ? QString() : QStringLiteral("\n(the teardown probe saw nothing)"),
                                 QString::fromUtf8(console.crashReport()));
        return true;
    }

private slots:
    void endsWithoutTearingDownTheSoundServer()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        REQUIRE_TEST_SERVICE("TEST_PULSE_SERVER");
        QVERIFY2(QFile::exists(probePath()), qPrintable(probePath()));
        DatabaseLock lock;
        QVERIFY(lock.isLocked());
        const int runs = 20;
        const int atOnce = 4;

        FreeSwitchStandIn server;
        server.setPassword(TestEnv::value("TEST_ESL_PASSWORD"));
        QVERIFY(server.listen(8021));
        SampleNetwork network(&server, QStringLiteral("127.0.0.1"));

        Neighbour neighbour;
        QVERIFY(neighbour.start());

        QElapsedTimer clock;
        clock.start();
        std::vector<Run> running(atOnce);
        int started = 0, ended = 0, heard = 0;
        QList<qint64> playing;
        while (ended < runs) {
            for (Run &run : running) {
                if (!run.console && started < runs) {
                    run.console.reset(new ConsoleProgram(TestEnv::value("TEST_SIP_USER"),
                                                         TestEnv::value("TEST_SIP_PASSWORD"), false));
                    QVERIFY(run.console->isReady());
                    XMLConfig settings(run.console->configPath());
                    QVERIFY(settings.Load());
                    settings.WarningForUser = QStringList{SampleNetwork::watchedId()};
                    QVERIFY(settings.Save());
                    run.number = ++started;
                    run.shown = false;
                    run.alarmSounds = false;
                    run.age.start();
                    // The console reaches the sound server for its alarm (Qt Multimedia) and its SIP agent.
                    QVERIFY(run.console->start(consoleEnvironment()));
                } else if (run.console && finished(run)) {
                    heard += run.alarmSounds;
                    run.console.reset();
                    ++ended;
                } else if (run.console) {
                    if (!run.shown && run.console->mainWindowShown()) {
                        run.shown = true;
                        run.shownFor.start();
                    }
                    run.alarmSounds = run.alarmSounds ||
                                      (run.shown && playing.contains(run.console->process().processId()));
                    // Closed once the alarm sounds (or, on a machine too busy for it, a while after the
                    // window came up), and pressed until the console ends: the window may not take keys
                    // at first.
                    if (run.alarmSounds || (run.shown && run.shownFor.elapsed() > 20000))
                        run.console->keyboard().press(KEY_Q, {KEY_LEFTCTRL});
                }
            }
            playing = playingOnSoundServer();
            QTest::qWait(200);
        }
        qInfo("%d runs in %lld s, the alarm sounding in %d, %d of them failed", runs, clock.elapsed() / 1000,
              heard, int(failures.size()));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n\n"))));
    }
};

QTEST_MAIN(tst_consoleexit)
#include "tst_consoleexit.moc"
