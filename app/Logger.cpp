// SPDX-License-Identifier: GPL-3.0-or-later
#include "Logger.h"

#include "Globals.h"

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The logger that Qt's messages go to: debugLog once it is built, nobody after it is gone.
std::atomic<Logger *> messageTarget{nullptr};

QLatin1String tagFor(int level)
{
    static const char *const tags[] = {"[DEBUG  ] ", "[TRACE  ] ", "[INFO   ] ", "[WARNING] ", "[ERROR  ] "};
    return QLatin1String(tags[qBound(0, level, 4)]);
}

// Whether the local 8-bit form of a text is its UTF-8 form: a UTF-8 locale, and no surrogates,
// which the two conversions treat apart when they stand alone.
bool localIsUtf8(const QString &text)
{
    const QTextCodec *local = QTextCodec::codecForLocale();
    if (!local || local->mibEnum() != 106)
        return false;
    const ushort *units = reinterpret_cast<const ushort *>(text.constData());
    ushort surrogates = 0;
    for (int i = 0, size = text.size(); i < size; ++i)
        surrogates |= (units[i] & 0xF800) == 0xD800;
    return !surrogates;
}

QString fileDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy MM dd")).replace(QLatin1Char(' '), QLatin1Char('-'));
}

// Unbuffered: every write hands its line (or its batch of lines) to the kernel at once.
const QIODevice::OpenMode openMode =
    QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered;

// Text pending beyond this means the writer thread cannot keep up: a writer then writes the batch
// itself, so memory stays bounded and nothing is dropped.
constexpr qint64 maxPendingChars = 4 * 1024 * 1024;

bool isMainLog(const QString &path)
{
    return QFileInfo(path).fileName() == QLatin1String("main.log");
}

// "logs/debug.log" -> "logs/debug2024-05-01.log": one file per day the program is started.
QString datedName(const QString &path)
{
    const int nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    QString dated = path;
    dated.insert(dot >= nameStart ? dot : path.size(), fileDate(QDate::currentDate()));
    return dated;
}

// The logs tell every subscriber's number, name and device address and the dispatcher's sign-ins:
// what the console makes for them is its user's alone. A directory or file that exists keeps its mode.
void makeOwnerOnlyDirectory(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.isDir())
        return;
    if (info.path() != path)
        makeOwnerOnlyDirectory(info.path());
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        qWarning("Logger::open(): cannot make %s: %s", qUtf8Printable(path), std::strerror(errno));
}

void createOwnerOnlyFile(const QString &name)
{
    const int fd = ::open(QFile::encodeName(name).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

Logger::Logger(const QString &p, int minimum)
    : path(p.isEmpty() ? QStringLiteral("logs/main.log") : p), minimumLevel(minimum)
{
    // The operator's log is written line by line; the others in batches.
    batched = !isMainLog(path);
    qInstallMessageHandler(Logger::messageHandler);
    open();
    if (this == &debugLog)
        messageTarget.store(this);
}

Logger::~Logger()
{
    if (this == &debugLog)
        messageTarget.store(nullptr);
    stopWriter();
    QMutexLocker locker(&lock);
    writePending();
    delete file;
    file = nullptr;
}

void Logger::stopWriter()
{
    {
        QMutexLocker locker(&pendingLock);
        stopping = true;
    }
    pendingChanged.wakeAll();
    if (writer.joinable())
        writer.join();
}

void Logger::runWriter()
{
    QMutexLocker locker(&pendingLock);
    for (;;) {
        while (pending.isEmpty() && !stopping)
            pendingChanged.wait(&pendingLock);
        if (stopping)
            return;
        // One batch: what comes within the delay, or until enough is pending.
        const QDeadlineTimer deadline(batchDelayMs);
        while (!stopping && pendingChars < batchWakeChars && !deadline.hasExpired())
            pendingChanged.wait(&pendingLock, deadline);
        locker.unlock();
        flush();
        locker.relock();
    }
}

void Logger::flush()
{
    QMutexLocker locker(&lock);
    writePending();
}

void Logger::open()
{
    const QFileInfo info(path);
    makeOwnerOnlyDirectory(info.path());

    if (!isMainLog(path)) {
        file = new QFile(datedName(path));
        createOwnerOnlyFile(file->fileName());
        file->open(openMode);
        return;
    }

    if (info.exists()) {
        const QDate changed = info.lastModified().date();
        if (changed != QDate::currentDate()) {
            const QString rotated =
                info.path() + QStringLiteral("/main.log.") + fileDate(changed) + QStringLiteral(".log");
            if (QFileInfo::exists(rotated))
                QFile::remove(rotated);
            // The operator log must not vanish: when it cannot be moved aside, go on appending to it.
            if (!QFile::rename(path, rotated))
                qWarning("Logger::open(): cannot move %s to %s, writing on in %s", qUtf8Printable(path),
                         qUtf8Printable(rotated), qUtf8Printable(path));
        }
    }
    file = new QFile(path);
    createOwnerOnlyFile(path);
    file->open(openMode);
}

void Logger::write(int level, const QString &text)
{
    if (!file || level < minimumLevel)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (batched && level < WARNING) {
        bool wake = false;
        bool writeHere = false;
        {
            QMutexLocker locker(&pendingLock);
            if (!writer.joinable() && !stopping)
                writer = std::thread([this] { runWriter(); });
            pending.append(Pending{level, now, text});
            pendingChars += text.size();
            wake = pending.size() == 1 || pendingChars >= batchWakeChars;
            writeHere = stopping || pendingChars >= maxPendingChars;
        }
        if (writeHere)
            flush();
        else if (wake)
            pendingChanged.wakeOne();
        return;
    }
    // Everything before it first, so that the file keeps the order of the lines.
    QMutexLocker locker(&lock);
    writePending();
    writeLine(level, now, text);
}

void Logger::writePending()
{
    QVector<Pending> lines;
    {
        QMutexLocker locker(&pendingLock);
        lines.swap(pending);
        pendingChars = 0;
    }
    if (lines.isEmpty())
        return;
    QByteArray out;
    QByteArray local;
    bool localSame = true; // the standard error stream takes the same bytes
    for (const Pending &line : qAsConst(lines)) {
        const QString &stamp = timestamp(line.msecs);
        const QLatin1String tag = tagFor(line.level);
        const int start = out.size();
        out += stampUtf8;
        out.append(tag.data(), tag.size());
        out += line.text.toUtf8();
        out += '\n';
        if (localSame && !(localIsUtf8(line.text) && localIsUtf8(stamp))) {
            localSame = false;
            local = out.left(start);
        }
        if (!localSame)
            local += (stamp + tag + line.text + QLatin1Char('\n')).toLocal8Bit();
        if (view)
            prependToView(stamp + tag + line.text + QLatin1Char('\n'));
    }
    if (file->isOpen())
        file->write(out);
    const QByteArray &err = localSame ? out : local;
    std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    std::fflush(stderr);
}

void Logger::writeLine(int level, qint64 msecs, const QString &text)
{
    // Copies: a message raised while this line is written may write another line first.
    const QString stamp = timestamp(msecs);
    const QByteArray stampBytes = stampUtf8;
    const QLatin1String tag = tagFor(level);
    const QByteArray utf8 = text.toUtf8();
    QByteArray line;
    line.reserve(stampBytes.size() + tag.size() + utf8.size() + 1);
    line.append(stampBytes.constData(), stampBytes.size());
    line.append(tag.data(), tag.size());
    line.append(utf8.constData(), utf8.size());
    line.append('\n');
    // The same line as text, for where it is needed.
    const auto lineText = [&] { return stamp + tag + text + QLatin1Char('\n'); };

    if (file->isOpen())
        file->write(line);
    const QByteArray local = localIsUtf8(text) && localIsUtf8(stamp) ? line : lineText().toLocal8Bit();
    std::fwrite(local.constData(), 1, size_t(local.size()), stderr);
    std::fflush(stderr);

    if (view)
        prependToView(lineText());
}

const QString &Logger::timestamp(qint64 now)
{
    if (now != stampMsecs) {
        stampMsecs = now;
        stampText = QDateTime::fromMSecsSinceEpoch(now, Qt::LocalTime)
                        .toString(QStringLiteral("yyyy'.'MM'.'dd hh:mm:ss.zzz "));
        stampUtf8 = stampText.toUtf8();
    }
    return stampText;
}

void Logger::prependToView(const QString &line)
{
    const auto show = [](QPlainTextEdit *target, const QString &text) {
        QScrollBar *bar = target->verticalScrollBar();
        const int position = bar ? bar->value() : 0;
        const int rangeBefore = bar ? bar->maximum() : 0;
        // Newest first: the line goes in at the top (the same text as replacing the whole view).
        QTextCursor cursor(target->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(text);
        // Keep the lines the dispatcher is reading in place; a view at the top shows the new line.
        if (bar && position != 0)
            bar->setValue(position + bar->maximum() - rangeBefore);
    };
    if (QThread::currentThread() == view->thread()) {
        show(view, line);
    } else {
        // Widgets belong to the GUI thread.
        QPointer<QPlainTextEdit> target(view);
        QMetaObject::invokeMethod(
            view,
            [target, line, show] {
                if (target)
                    show(target, line);
            },
            Qt::QueuedConnection);
    }
}

void Logger::setTextView(QPlainTextEdit *v)
{
    QMutexLocker locker(&lock);
    view = v;
}

bool Logger::loadToView()
{
    QMutexLocker locker(&lock);
    if (!file || !view)
        return false;
    file->flush();
    QFile in(file->fileName());
    QStringList lines;
    if (in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&in);
        stream.setCodec("UTF-8");
        while (!stream.atEnd())
            lines.prepend(stream.readLine());
    }
    QString text;
    for (const QString &l : qAsConst(lines))
        text += l + QLatin1Char('\n');
    view->setPlainText(text);
    return true;
}

void Logger::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Q_UNUSED(context);
    Logger *target = messageTarget.load();
    if (!target) {
        // Before the debug log exists or after it is gone: plain standard error, as Qt would.
        const QByteArray local = text.toLocal8Bit() + '\n';
        std::fwrite(local.constData(), 1, size_t(local.size()), stderr);
        return;
    }
    int level = DEBUG;
    switch (type) {
    case QtDebugMsg:
        level = DEBUG;
        break;
    case QtInfoMsg:
        level = INFO;
        break;
    case QtWarningMsg:
        level = WARNING;
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        level = ERROR;
        break;
    }
    target->write(level, text);
}
