// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>
#include <QtGlobal>

class QFile;
class QPlainTextEdit;

// A timestamped, level-tagged log file, mirrored to standard error and (main log) to a text view.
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

    void setTextView(QPlainTextEdit *view);
    bool loadToView();

    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

private:
    void open();
    void prependToView(const QString &line);
    // The time stamp of a line written now; lines within one millisecond share its text.
    const QString &timestamp();

    QFile *file = nullptr;
    QPlainTextEdit *view = nullptr;
    QString path;
    int minimumLevel;
    QRecursiveMutex lock;
    qint64 stampMsecs = -1;
    QString stampText;
    QByteArray stampUtf8;
};
