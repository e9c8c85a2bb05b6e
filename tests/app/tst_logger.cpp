// SPDX-License-Identifier: GPL-3.0-or-later
// The two file logs: line format, levels, the daily files, the text-view mirror and many writers.
#include "Globals.h"
#include "LogLines.h"
#include "Logger.h"
#include "StderrCapture.h"
#include "TestFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Formats a date as a four-digit year, a two-digit month and a two-digit day joined by dashes.
// That is the form the daily debug files and the moved-aside main logs carry in their names.
QString dashed(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// One compiled pattern for a whole log line, shared by the tests and taken by reference from
// logLinePattern(). The tests read its second capture as the message text that follows the tag.
const QRegularExpression &linePattern = logLinePattern();

} // namespace

class tst_logger : public QObject
{
    Q_OBJECT
private slots:
    // Each test function gets a fresh temporary directory as its working directory. The loggers'
    // relative logs/ paths therefore start empty, and nothing carries over between rows.
    void init()
    {
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
        QVERIFY(QDir::setCurrent(dir->path()));
    }
    // The working directory goes back to the start directory before the temporary directory is
    // dropped. Resetting dir removes that directory, and the working directory would otherwise
    // point into a removed path.
    void cleanup()
    {
        QDir::setCurrent(startDir);
        dir.reset();
    }

    // Each row pairs the path handed to Logger with the file expected to appear. Other names get
    // today's date inserted before the extension, or appended when there is no dot. Both
    // logs/main.log and an empty path end up as logs/main.log.
    void firstStartCreatesTheDirectoryAndDatedFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("file");
        const QString today = dashed(QDate::currentDate());
        QTest::newRow("debug log") << "logs/debug.log"
                                   << "logs/debug" + today + ".log";
        QTest::newRow("no dot in the name") << "logs/trace"
                                            << "logs/trace" + today;
        QTest::newRow("main log keeps its name") << "logs/main.log"
                                                 << "logs/main.log";
        QTest::newRow("empty path is the main log") << QString() << "logs/main.log";
    }
    void firstStartCreatesTheDirectoryAndDatedFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, file);
        // The logs directory must not exist yet, so the check below proves that the logger itself
        // created it.
        QVERIFY(!QFileInfo::exists(QStringLiteral("logs")));
        Logger log(path, Logger::DEBUG);
        log.info(QStringLiteral("первая строка"));
        // An info line of a log other than the main log comes with its batch.
        QTRY_COMPARE_WITH_TIMEOUT(logLines(file).size(), 1, 10000);
        const QStringList lines = logLines(file);
        QVERIFY(lines[0].endsWith(QStringLiteral("[INFO   ] первая строка")));
        // Exactly one file may be in logs, so the logger made no second file such as an undated
        // copy beside the dated one.
        QCOMPARE(QDir(QStringLiteral("logs")).entryList(QDir::Files),
                 QStringList{QFileInfo(file).fileName()});
    }

    // Each level has its ten-character tag; lines below the minimum go nowhere at all.
    void levelsAndMinimum_data()
    {
        // As the rows use them, levels 0 to 4 are debug, trace, info, warning and error. A minimum
        // of 2 is the main log's cut-off, so levels 0 and 1 there have no tag and must leave
        // nothing anywhere.
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("written");
        QTest::newRow("debug on debug log") << 0 << 0 << "[DEBUG  ] " << true;
        QTest::newRow("trace on debug log") << 0 << 1 << "[TRACE  ] " << true;
        QTest::newRow("info on debug log") << 0 << 2 << "[INFO   ] " << true;
        QTest::newRow("warning on debug log") << 0 << 3 << "[WARNING] " << true;
        QTest::newRow("error on debug log") << 0 << 4 << "[ERROR  ] " << true;
        QTest::newRow("debug on main log") << 2 << 0 << QString() << false;
        QTest::newRow("trace on main log") << 2 << 1 << QString() << false;
        QTest::newRow("info on main log") << 2 << 2 << "[INFO   ] " << true;
        QTest::newRow("error on main log") << 2 << 4 << "[ERROR  ] " << true;
    }
    void levelsAndMinimum()
    {
        QFETCH(int, minimum);
        QFETCH(int, level);
        QFETCH(QString, tag);
        QFETCH(bool, written);
        Logger log(QStringLiteral("logs/main.log"), minimum);
        QPlainTextEdit view;
        log.setTextView(&view);
        const QString text = QStringLiteral("строка ") + QString::number(level);
        QByteArray err;
        {
            // Only the write runs while standard error is captured, and the braces end the capture
            // before anything else can print.
            StderrCapture capture;
            log.write(level, text);
            err = capture.text();
        }
        // The view is declared after the logger, so it is destroyed first at the end of the
        // function. Detaching it here leaves the logger holding no pointer to a destroyed widget.
        log.setTextView(nullptr);

        const QStringList lines = logLines(QStringLiteral("logs/main.log"));
        if (!written) {
            QVERIFY(lines.isEmpty());
            QVERIFY(err.isEmpty());
            QVERIFY(view.toPlainText().isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 1);
        const QRegularExpressionMatch match = linePattern.match(lines[0]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[0]));
        // The timestamp takes the first 23 characters and one separator follows it, so the
        // ten-character tag starts at offset 24.
        QCOMPARE(lines[0].mid(24, 10), tag);
        QCOMPARE(match.captured(2), text);
        // The same line must reach three places: the file, standard error and the view, the last
        // two each ending with a line feed.
        QCOMPARE(QString::fromLocal8Bit(err), lines[0] + QLatin1Char('\n'));
        QCOMPARE(view.toPlainText(), lines[0] + QLatin1Char('\n'));
    }

    void timestampIsLocalTime()
    {
        Logger log(QStringLiteral("logs/main.log"), Logger::INFO);
        // The time is taken before the write, and the parsed stamp must lie within 2000 ms of it.
        // QDateTime::fromString reads the stamp as local time, so a stamp written in another zone
        // would miss by the zone's offset.
        const QDateTime before = QDateTime::currentDateTime();
        log.info(QStringLiteral("x"));
        const QDateTime stamp =
            QDateTime::fromString(logLines(QStringLiteral("logs/main.log")).value(0).left(23),
                                  QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
        QVERIFY(stamp.isValid());
        QVERIFY(qAbs(stamp.msecsTo(before)) < 2000);
    }

    // Written through at once: another reader sees the line without the logger being closed.
    void linesReachTheFileAtOnce()
    {
        Logger log(QStringLiteral("logs/main.log"), Logger::INFO);
        log.info(QStringLiteral("сразу"));
        // There is no wait and no close, so the one line must already be readable when info()
        // returns.
        QCOMPARE(logLines(QStringLiteral("logs/main.log")).size(), 1);
    }

    // A process killed right after writing a line (nothing of it runs any more) still leaves the line
    // in the file: each line is handed to the kernel as it is written.
    void lineWrittenJustBeforeAKillIsKept()
    {
        // The child writes an info line and an error line and is then killed. Both lines must be
        // in the file, since no exit code or destructor ran to write them.
        QVERIFY(killedAfter([] {
            Logger log(QStringLiteral("logs/main.log"), Logger::INFO);
            log.info(QStringLiteral("первая"));
            log.error(QStringLiteral("последняя перед сбоем"));
        }));
        const QStringList lines = logLines(QStringLiteral("logs/main.log"));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].endsWith(QStringLiteral("[ERROR  ] последняя перед сбоем")), qPrintable(lines[1]));
    }

    // Each row sets the modification time of an existing logs/main.log. A file changed today is
    // appended to. One from an earlier day moves to logs/main.log.<that day>.log, replacing any
    // file already there, so it holds only the old line.
    void mainLogRotation_data()
    {
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<bool>("olderRotatedFile");
        QTest::newRow("changed today: appended to") << 0 << false;
        QTest::newRow("changed yesterday: moved aside") << 1 << false;
        QTest::newRow("last week, rotated file already there: replaced") << 7 << true;
    }
    void mainLogRotation()
    {
        QFETCH(int, daysAgo);
        QFETCH(bool, olderRotatedFile);
        QVERIFY(QDir().mkpath(QStringLiteral("logs")));
        // The rotated name takes the old file's modification date, not today's date. With daysAgo
        // 7 it is the date a week back.
        const QDateTime changed = QDateTime::currentDateTime().addDays(-daysAgo);
        const QString rotated =
            QStringLiteral("logs/main.log.") + dashed(changed.date()) + QStringLiteral(".log");
        writeFile(QStringLiteral("logs/main.log"), "old line\n", changed);
        if (olderRotatedFile)
            writeFile(rotated, "stale\n", changed);

        Logger log(QStringLiteral("logs/main.log"), Logger::INFO);
        log.info(QStringLiteral("new line"));

        const QStringList current = logLines(QStringLiteral("logs/main.log"));
        if (daysAgo == 0) {
            QCOMPARE(current.size(), 2);
            QCOMPARE(current[0], QStringLiteral("old line"));
            QVERIFY(!QFileInfo::exists(rotated));
            return;
        }
        QCOMPARE(current.size(), 1);
        QVERIFY(current[0].endsWith(QStringLiteral("new line")));
        QCOMPARE(logLines(rotated), QStringList{QStringLiteral("old line")});
    }

    // When the old main log cannot be moved aside the operator log goes on in logs/main.log.
    void failedRotationKeepsWriting()
    {
        QVERIFY(QDir().mkpath(QStringLiteral("logs")));
        const QDateTime changed = QDateTime::currentDateTime().addDays(-1);
        const QString rotated =
            QStringLiteral("logs/main.log.") + dashed(changed.date()) + QStringLiteral(".log");
        // A non-empty directory of the rotated name can be neither removed nor replaced.
        QVERIFY(QDir().mkpath(rotated));
        // This file is what makes the directory of the rotated name non-empty.
        writeFile(rotated + QStringLiteral("/keep"), "x", changed);
        writeFile(QStringLiteral("logs/main.log"), "old line\n", changed);

        QByteArray err;
        {
            StderrCapture capture;
            Logger log(QStringLiteral("logs/main.log"), Logger::INFO);
            log.info(QStringLiteral("after the failed move"));
            err = capture.text();
        }
        const QStringList lines = logLines(QStringLiteral("logs/main.log"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("old line"));
        QVERIFY(lines[1].endsWith(QStringLiteral("after the failed move")));
        // After the failed move the logger still appends to the old file and reports the failure
        // on the captured standard error.
        QVERIFY2(err.contains("cannot move logs/main.log"), err.constData());
    }

    // The logs are the dispatcher's alone: under the usual umask 022 the directory and files the
    // logger makes are owner-only, and so is the main log it moves aside; what exists keeps its mode.
    void ownerOnlyFiles_data()
    {
        // The "nothing" and "yesterday" rows expect 0700 and 0600 on what the logger makes. The
        // "other modes" row first creates the directory and files itself, which umask 022 leaves
        // at 0755 and 0644, and those modes must stay.
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("directoryMode");
        QTest::addColumn<int>("fileMode");
        QTest::newRow("nothing yet") << "nothing" << 0700 << 0600;
        QTest::newRow("a main log of yesterday, moved aside") << "yesterday" << 0700 << 0600;
        QTest::newRow("directory and files of other modes") << "other modes" << 0755 << 0644;
    }
    void ownerOnlyFiles()
    {
        QFETCH(QString, before);
        QFETCH(int, directoryMode);
        QFETCH(int, fileMode);
        // The umask is fixed at 022 so the expected modes do not depend on the runner's umask. The
        // scope guard restores the old mask even when a QVERIFY returns early.
        const mode_t savedMask = ::umask(022);
        const auto restoreMask = qScopeGuard([savedMask] { ::umask(savedMask); });
        const QString debugFile =
            QStringLiteral("logs/debug") + dashed(QDate::currentDate()) + QStringLiteral(".log");
        QStringList files{QStringLiteral("logs/main.log"), debugFile};
        if (before == QLatin1String("yesterday")) {
            const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
            {
                Logger main(QStringLiteral("logs/main.log"), Logger::INFO);
                main.info(QStringLiteral("вчера"));
            }
            QFile made(QStringLiteral("logs/main.log"));
            // QFile::setFileTime works only on an open file, and read-write keeps the content
            // unchanged.
            QVERIFY(made.open(QIODevice::ReadWrite));
            QVERIFY(made.setFileTime(yesterday, QFileDevice::FileModificationTime));
            files << QStringLiteral("logs/main.log.") + dashed(yesterday.date()) + QStringLiteral(".log");
        } else if (before == QLatin1String("other modes")) {
            QVERIFY(QDir().mkdir(QStringLiteral("logs")));
            for (const QString &name : qAsConst(files))
                writeFile(name, "old line\n", QDateTime::currentDateTime());
        }
        {
            // Both loggers live in one block, so both are destroyed before the modes are read. The
            // debug logger's held info line reaches its file when it is destroyed, which the
            // non-empty check below needs.
            StderrCapture quiet;
            Logger debug(QStringLiteral("logs/debug.log"), Logger::DEBUG);
            Logger main(QStringLiteral("logs/main.log"), Logger::INFO);
            main.info(QStringLiteral("сегодня"));
            debug.info(QStringLiteral("сегодня"));
        }
        // The octal form has four digits, zero-padded, so a failure message shows 0600 rather than
        // 384.
        const auto octal = [](int mode) { return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0')); };
        QCOMPARE(octal(permissionBits(QStringLiteral("logs"))), octal(directoryMode));
        for (const QString &name : qAsConst(files)) {
            QVERIFY2(!logLines(name).isEmpty(), qPrintable(name));
            const int mode = permissionBits(name);
            QVERIFY2(mode == fileMode, qPrintable(name + QStringLiteral(": ") + octal(mode)));
        }
    }

    // With the view at the top the newest line shows first; a view scrolled down keeps its lines in place.
    void viewMirror()
    {
        Logger log(QStringLiteral("logs/main.log"), Logger::INFO);
        for (int i = 0; i < 100; ++i)
            log.info(QStringLiteral("line %1").arg(i));

        QPlainTextEdit view;
        view.resize(300, 200);
        view.show();
        // loadToView returns false while no view is attached and true once one is.
        QVERIFY(!log.loadToView());
        log.setTextView(&view);
        QVERIFY(log.loadToView());
        // One hundred lines, each ending in a line feed, give 100 filled blocks plus a trailing
        // empty one.
        QCOMPARE(view.blockCount(), 101); // the last line feed leaves one empty block
        // The file's lines are loaded newest-first, so the view's text starts with the file's last
        // line.
        QVERIFY(view.toPlainText().startsWith(logLines(QStringLiteral("logs/main.log")).last()));

        QScrollBar *bar = view.verticalScrollBar();
        // A 200-pixel view must have more than 20 scroll steps, so that the value 10 set below is
        // a real position inside the range.
        QVERIFY(bar->maximum() > 20);
        QCOMPARE(bar->value(), 0);
        log.info(QStringLiteral("newest"));
        // While the view is at the top it stays there, and the newly inserted line becomes the
        // first block.
        QCOMPARE(bar->value(), 0);
        QVERIFY(view.toPlainText().section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("newest")));

        bar->setValue(10);
        // The block under the view's top-left pixel is the line the reader sees. It must be the
        // same block after a new line goes in at the top, so the insertion must not shift the
        // shown lines.
        const QString topLine = view.cursorForPosition(QPoint(1, 1)).block().text();
        log.info(QStringLiteral("while reading"));
        QCOMPARE(view.cursorForPosition(QPoint(1, 1)).block().text(), topLine);

        log.setTextView(nullptr);
        log.info(QStringLiteral("detached"));
        QVERIFY(!view.toPlainText().contains(QStringLiteral("detached")));
    }

    // A line written from another thread reaches the view on the view's own thread.
    void viewIsTouchedOnlyOnItsThread()
    {
        Logger log(QStringLiteral("logs/main.log"), Logger::INFO);
        QPlainTextEdit view;
        log.setTextView(&view);
        // The lambda captures log by reference. That is sound because wait() returns before log
        // goes out of scope.
        QThread *writer = QThread::create([&log] { log.info(QStringLiteral("from a worker")); });
        writer->start();
        QVERIFY(writer->wait(5000));
        delete writer;
        // QTRY_VERIFY keeps processing events while it polls, so anything the logger posts to the
        // view's thread is delivered before the check passes.
        QTRY_VERIFY(view.toPlainText().contains(QStringLiteral("from a worker")));
        log.setTextView(nullptr);
    }

    // Many threads at once: every line arrives whole, none lost.
    void concurrentWritersWriteWholeLines()
    {
        Logger log(QStringLiteral("logs/debug.log"), Logger::DEBUG);
        // Eight threads of 300 lines give 2400 lines. Each carries 200 x's of padding, so a line
        // torn by another writer would fail the pattern or miss the padding at its end.
        const int threads = 8;
        const int perThread = 300;
        const QString padding(200, QLatin1Char('x'));
        QList<QThread *> workers;
        {
            StderrCapture quiet; // keep the test output readable
            for (int t = 0; t < threads; ++t) {
                workers << QThread::create([&log, t, padding] {
                    for (int i = 0; i < perThread; ++i)
                        log.write(i % 5, QStringLiteral("t%1 n%2 %3").arg(t).arg(i).arg(padding));
                });
                workers.last()->start();
            }
            for (QThread *w : qAsConst(workers)) {
                QVERIFY(w->wait(30000));
                delete w;
            }
        }
        const QStringList lines =
            logLines(QStringLiteral("logs/debug") + dashed(QDate::currentDate()) + QStringLiteral(".log"));
        QCOMPARE(lines.size(), threads * perThread);
        QSet<QString> seen;
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = linePattern.match(line);
            QVERIFY2(match.hasMatch() && match.captured(2).endsWith(padding), qPrintable(line));
            // The first two words, t<thread> n<index>, identify a line. With the count check
            // above, 2400 distinct keys mean no line is duplicated and none is lost.
            seen.insert(match.captured(2).section(QLatin1Char(' '), 0, 1));
        }
        QCOMPARE(seen.size(), threads * perThread);
    }

    // Qt's messages of any thread go to the process's debug log, by type.
    void messagesReachTheDebugLog_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("tag");
        QTest::newRow("debug") << int(QtDebugMsg) << "[DEBUG  ] ";
        QTest::newRow("info") << int(QtInfoMsg) << "[INFO   ] ";
        QTest::newRow("warning") << int(QtWarningMsg) << "[WARNING] ";
        QTest::newRow("critical") << int(QtCriticalMsg) << "[ERROR  ] ";
    }
    void messagesReachTheDebugLog()
    {
        QFETCH(int, type);
        QFETCH(QString, tag);
        // The current milliseconds make the text unique. The process's debug log is shared by
        // every row and test function, and it lies outside the temporary directory.
        const QString text =
            QStringLiteral("message %1 %2").arg(type).arg(QDateTime::currentMSecsSinceEpoch());
        QThread *worker = QThread::create([type, text] {
            switch (type) {
            case QtDebugMsg:
                qDebug("%s", qUtf8Printable(text));
                break;
            case QtInfoMsg:
                qInfo("%s", qUtf8Printable(text));
                break;
            case QtWarningMsg:
                qWarning("%s", qUtf8Printable(text));
                break;
            default:
                qCritical("%s", qUtf8Printable(text));
            }
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        // Debug and info lines come in the next batch, without anything else written.
        QTRY_VERIFY_WITH_TIMEOUT(!logLines(debugLogFile).isEmpty() && logLines(debugLogFile).last().endsWith(tag + text),
                                 10000);
    }

    // The debug log writes its debug and info lines in batches: they reach the file without any
    // further line, a warning (or error) first writes every line before it and itself at once,
    // flush() writes everything at once, and so does the end of the logger. Lines keep their order.
    void batches_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("in time") << "wait";
        QTest::newRow("warning") << "warning";
        QTest::newRow("flush") << "flush";
        QTest::newRow("end of the logger") << "end";
    }
    void batches()
    {
        QFETCH(QString, how);
        const QString file =
            QStringLiteral("logs/debug") + dashed(QDate::currentDate()) + QStringLiteral(".log");
        QStringList written;
        {
            StderrCapture quiet;
            // The logger is held in a unique_ptr so the "end" row can destroy it inside the block
            // with reset(), before the file is read.
            auto log = std::make_unique<Logger>(QStringLiteral("logs/debug.log"), Logger::DEBUG);
            for (int i = 0; i < 1000; ++i) {
                written << QStringLiteral("строка %1").arg(i);
                // Odd i gives a debug line and even i an info line; the debug log holds both kinds
                // for a batch.
                log->write(i % 2 ? Logger::DEBUG : Logger::INFO, written.last());
            }
            if (how == QLatin1String("warning")) {
                written << QStringLiteral("предупреждение");
                log->warning(written.last());
            } else if (how == QLatin1String("flush")) {
                log->flush();
            } else if (how == QLatin1String("end")) {
                log.reset();
            }
            // Only the "wait" row polls for the lines. The warning, flush and end rows must find
            // every line, the warning included, already in the file on the next read.
            if (how == QLatin1String("wait"))
                QTRY_COMPARE_WITH_TIMEOUT(logLines(file).size(), written.size(), 10000);
            else
                QCOMPARE(logLines(file).size(), written.size());
        }
        const QStringList lines = logLines(file);
        // The check compares each written text, in order, with the line at the same index in the
        // file.
        for (int i = 0; i < written.size(); ++i) {
            const QRegularExpressionMatch match = linePattern.match(lines.at(i));
            QVERIFY2(match.hasMatch() && match.captured(2) == written.at(i), qPrintable(lines.at(i)));
        }
    }

    // What a crash (a kill, nothing of the process runs any more) keeps of the debug log: every line
    // before the last warning, or before the last flush().
    void debugLinesBeforeAKill_data()
    {
        QTest::addColumn<bool>("flush");
        QTest::newRow("warning last") << false;
        QTest::newRow("flushed") << true;
    }
    void debugLinesBeforeAKill()
    {
        QFETCH(bool, flush);
        // The child holds 100 debug lines and then forces them out with either flush() or a
        // warning before it is killed.
        QVERIFY(killedAfter([flush] {
            Logger log(QStringLiteral("logs/debug.log"), Logger::DEBUG);
            for (int i = 0; i < 100; ++i)
                log.debug(QStringLiteral("строка %1").arg(i));
            if (flush)
                log.flush();
            else
                log.warning(QStringLiteral("последняя перед сбоем"));
        }));
        const QStringList lines =
            logLines(QStringLiteral("logs/debug") + dashed(QDate::currentDate()) + QStringLiteral(".log"));
        // The file must hold the 100 debug lines, plus the warning when the warning came last.
        QCOMPARE(lines.size(), flush ? 100 : 101);
        QVERIFY(lines.at(99).endsWith(QStringLiteral("[DEBUG  ] строка 99")));
    }

private:
    // Runs `work` in a child process that is then killed (nothing of it runs any more, no teardown):
    // whether the child did end by the kill.
    static bool killedAfter(const std::function<void()> &work)
    {
        // fork copies the whole test process. The child runs only work and never returns into the
        // test framework.
        const pid_t child = fork();
        if (child < 0)
            return false;
        if (child == 0) {
            // The child's standard error goes to /dev/null, so the loggers' echo of each line
            // stays out of the test output.
            const int devNull = ::open("/dev/null", O_WRONLY);
            dup2(devNull, 2);
            work();
            ::raise(SIGKILL);
            // _exit is reached only if raise returns. It skips destructors and exit handlers, so
            // nothing can flush on the child's way out.
            _exit(0);
        }
        int status = 0;
        // The result is true only when this child ended by SIGKILL. A failed fork, a normal exit
        // or any other signal gives false.
        return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    static void writeFile(const QString &path, const QByteArray &data, const QDateTime &changed)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        // Buffered data is written out before the time is set. Data written later would move the
        // modification time back to now and spoil the chosen date.
        file.flush();
        QVERIFY(file.setFileTime(changed, QFileDevice::FileModificationTime));
    }

    // This is the working directory at construction, before init() changes it, and cleanup()
    // returns there.
    const QString startDir = QDir::currentPath();
    // The process's own debug log, opened in the test's working directory before main().
    const QString debugLogFile =
        startDir + QStringLiteral("/logs/debug") + dashed(QDate::currentDate()) + QStringLiteral(".log");
    // Holds the current test function's temporary directory; init() replaces it and cleanup()
    // removes it.
    std::unique_ptr<QTemporaryDir> dir;
};

QTEST_MAIN(tst_logger)
#include "tst_logger.moc"
