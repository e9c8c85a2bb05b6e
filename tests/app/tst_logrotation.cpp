// SPDX-License-Identifier: GPL-3.0-or-later
// The logs under the administrator's logrotate: etc/logrotate.d/velmar-dispatcher, run by the real
// logrotate while writers of several threads keep a log growing, empties the live file in place and
// keeps its earlier lines in a compressed copy.
#include "LogLines.h"
#include "Logger.h"
#include "StderrCapture.h"
#include "TestFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The directory the configuration names for the console's working directory.
const QString configuredDirectory = QStringLiteral("/home/dispatcher/console");

// Debian's /etc/logrotate.conf: its defaults, then the files of /etc/logrotate.d.
const char debianDefaults[] = "weekly\nrotate 4\ncreate\n";

// Threads that each write a numbered line about every two milliseconds until they are stopped.
class SteadyWriters
{
public:
    SteadyWriters(Logger &log, int threads)
    {
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([this, &log, t] {
                const QString padding(150, QLatin1Char('x'));
                for (int i = 0; !stopping.load(); ++i) {
                    // Most lines go through the debug log's batches; now and then a warning writes at once.
                    const int level = i % 50 == 49 ? Logger::WARNING : Logger::INFO;
                    log.write(level, QStringLiteral("t%1 n%2 %3").arg(t).arg(i).arg(padding));
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
    }
    ~SteadyWriters() { stop(); }
    void stop()
    {
        stopping.store(true);
        for (std::thread &worker : workers)
            if (worker.joinable())
                worker.join();
    }

private:
    std::atomic<bool> stopping{false};
    std::vector<std::thread> workers;
};

struct Numbered
{
    int thread;
    int number;
};

// The thread and number of a whole line the writers wrote, or {-1, -1}.
Numbered numberOf(const QString &line)
{
    const QRegularExpressionMatch match = logLinePattern().match(line);
    static const QRegularExpression text(QStringLiteral("^t(\\d+) n(\\d+) x{150}$"));
    const QRegularExpressionMatch numbers = text.match(match.captured(2));
    if (!match.hasMatch() || !numbers.hasMatch())
        return {-1, -1};
    return {numbers.captured(1).toInt(), numbers.captured(2).toInt()};
}

} // namespace

class tst_logrotation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        logrotate = QStandardPaths::findExecutable(QStringLiteral("logrotate"),
                                                   {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        QVERIFY2(!logrotate.isEmpty(), "logrotate is missing: bash scripts/install-deps.sh tests");
        const QString config = qEnvironmentVariable("TESTS_SOURCE_DIR") +
                               QStringLiteral("/../etc/logrotate.d/velmar-dispatcher");
        configuration = QString::fromUtf8(readTestFile(config));
        QVERIFY2(!configuration.isEmpty(), qPrintable(config));
        QVERIFY(configuration.contains(configuredDirectory));
    }

    // A forced rotation in the middle of steady writing: the live file is emptied in place and goes on
    // with whole lines from its first byte, and its compressed copy holds the lines before.
    void rotationWhileWriting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("file");
        QTest::newRow("debug log, written in batches")
            << "logs/debug.log"
            << "logs/debug" + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".log";
        QTest::newRow("main log, written line by line") << "logs/main.log"
                                                        << "logs/main.log";
    }
    void rotationWhileWriting()
    {
        QFETCH(QString, path);
        QFETCH(QString, file);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        const auto back = qScopeGuard([&startDir] { QDir::setCurrent(startDir); });
        const QString installed = work.filePath(QStringLiteral("velmar-dispatcher"));
        QString ownConfiguration = configuration;
        ownConfiguration.replace(configuredDirectory, work.path());
        const QString main = work.filePath(QStringLiteral("logrotate.conf"));
        QVERIFY(writeTestFile(installed, ownConfiguration.toUtf8()));
        QVERIFY(writeTestFile(main, debianDefaults + ("include " + installed + "\n").toUtf8()));
        // logrotate reads no configuration that others may change.
        for (const QString &name : {installed, main})
            QVERIFY(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));

        StderrCapture quiet; // every line is mirrored there
        Logger log(path, Logger::INFO);
        SteadyWriters writers(log, 3);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 1024 * 1024, 120000);
        const QByteArray before = readTestFile(file);
        const QString firstLine = QString::fromUtf8(before.left(before.indexOf('\n')));

        QProcess rotate;
        rotate.setProcessChannelMode(QProcess::MergedChannels);
        rotate.start(logrotate, {QStringLiteral("--force"), QStringLiteral("--state"),
                                 work.filePath(QStringLiteral("logrotate.state")), main});
        QVERIFY(rotate.waitForFinished(120000));
        const qint64 sizeAfter = QFileInfo(file).size();
        QVERIFY2(rotate.exitStatus() == QProcess::NormalExit && rotate.exitCode() == 0,
                 rotate.readAll().constData());
        QVERIFY2(sizeAfter < before.size(),
                 qPrintable(QStringLiteral("%1 bytes before, %2 after").arg(before.size()).arg(sizeAfter)));
        // It goes on growing: whole lines, from offset 0.
        QTRY_VERIFY2_WITH_TIMEOUT(readTestFile(file).count('\n') >= 300, "the live file does not grow",
                                  40000);
        writers.stop();
        log.flush();

        const QByteArray live = readTestFile(file);
        QVERIFY(!live.contains('\0'));
        QVERIFY(live.endsWith('\n'));
        QMap<int, int> firstLive;
        for (const QString &line : QString::fromUtf8(live).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const Numbered n = numberOf(line);
            QVERIFY2(n.thread >= 0, qPrintable(QStringLiteral("not a whole line in the live file: ") + line));
            if (!firstLive.contains(n.thread))
                firstLive[n.thread] = n.number;
        }

        const QString copy = file + QStringLiteral(".1.gz");
        QVERIFY2(QFileInfo::exists(copy), qPrintable(QDir(QStringLiteral("logs")).entryList().join(' ')));
        QCOMPARE(permissionBits(copy), permissionBits(file));
        QProcess gunzip;
        gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), copy});
        QVERIFY(gunzip.waitForFinished(60000));
        QCOMPARE(gunzip.exitCode(), 0);
        const QByteArray rotated = gunzip.readAllStandardOutput();
        QVERIFY(!rotated.contains('\0'));
        QStringList earlier = QString::fromUtf8(rotated).split(QLatin1Char('\n'));
        // The copy ends where the file stood when it was copied, which may be within a line.
        earlier.removeLast();
        QVERIFY(earlier.size() >= before.count('\n'));
        QCOMPARE(earlier.first(), firstLine);
        QMap<int, int> lastEarlier;
        for (const QString &line : qAsConst(earlier)) {
            const Numbered n = numberOf(line);
            QVERIFY2(n.thread >= 0, qPrintable(QStringLiteral("not a whole line in the copy: ") + line));
            lastEarlier[n.thread] = n.number;
        }
        // Each writer's lines: the earlier ones in the copy, the later ones in the live file.
        for (auto it = firstLive.cbegin(); it != firstLive.cend(); ++it)
            QVERIFY2(lastEarlier.value(it.key(), -1) < it.value(),
                     qPrintable(QStringLiteral("thread %1: %2 in the copy, %3 first in the live file")
                                    .arg(it.key())
                                    .arg(lastEarlier.value(it.key(), -1))
                                    .arg(it.value())));
    }

private:
    QString logrotate;
    QString configuration;
};

QTEST_MAIN(tst_logrotation)
#include "tst_logrotation.moc"
