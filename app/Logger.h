// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QVector>
#include <QWaitCondition>
#include <QtGlobal>

#include <thread>

class QFile;
class QPlainTextEdit;

// A timestamped, level-tagged log file, mirrored to standard error and (main log) to a text view.
// The main log writes every line at once. Any other log (the debug log) writes its lines below
// WARNING in batches from a thread of its own, so that a flood of them never holds its writers up:
// such a line reaches the file and standard error within `batchDelayMs`, or sooner when many are
// pending; a line at WARNING or above writes everything before it and itself at once.
// The files are opened for appending, so a copy-and-truncate rotation (logrotate's copytruncate)
// leaves the next line at the start of the file. A logs directory or file the logger makes is its
// user's alone (0700, 0600); one that exists keeps its mode.
class Logger
{
public:
    enum Level
    {
        DEBUG = 0,
        TRACE = 1,
        INFO = 2,
        WARNING = 3,
        ERROR = 4
    };

    explicit Logger(const QString &path = QString(), int minimumLevel = DEBUG);
    ~Logger();

    void write(int level, const QString &text);
    void debug(const QString &text) { write(DEBUG, text); }
    void info(const QString &text) { write(INFO, text); }
    void warning(const QString &text) { write(WARNING, text); }
    void error(const QString &text) { write(ERROR, text); }

    // Writes every pending line out now (for an end of the process without the normal teardown).
    void flush();
    // How long a batched line may wait, and how many bytes of text pending wake the writer sooner.
    static constexpr int batchDelayMs = 100;
    static constexpr int batchWakeChars = 128 * 1024;

    void setTextView(QPlainTextEdit *view);
    bool loadToView();

    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

private:
    struct Pending
    {
        int level;
        qint64 msecs;
        QString text;
    };
    void open();
    // Writes the pending lines and then `line` (when given), under `lock`.
    void writePending();
    void writeLine(int level, qint64 msecs, const QString &text);
    void runWriter();
    void stopWriter();
    void prependToView(const QString &line);
    // The time stamp of a line written at `msecs`; lines within one millisecond share its text (and
    // its UTF-8 form in stampUtf8).
    const QString &timestamp(qint64 msecs);

    QFile *file = nullptr;
    QPlainTextEdit *view = nullptr;
    QString path;
    int minimumLevel;
    QRecursiveMutex lock; // the file, standard error and the view: one writer at a time
    bool batched = false;
    // Lines waiting for the writer thread, in the order they were written.
    QMutex pendingLock;
    QWaitCondition pendingChanged;
    QVector<Pending> pending;
    qint64 pendingChars = 0;
    bool stopping = false;
    std::thread writer;
    qint64 stampMsecs = -1;
    QString stampText;
    QByteArray stampUtf8;
};
