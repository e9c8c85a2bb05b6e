// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordPlayback.h"

#include "ServerCommand.h"

// Example: playing with a stop already sent (playing true, stopPending true) gives
// PressStartsPlayback, because the server has nothing left to pause.
RecordPlayback::PlayPress RecordPlayback::playPressed(bool playing, bool startPending, bool stopPending)
{
    if (startPending)
        return PressIgnored;
    return playing && !stopPending ? PressPausesOrResumes : PressStartsPlayback;
}

bool RecordPlayback::stopSent(bool playing, bool startPending)
{
    // Nothing is sent when neither a record plays nor a start is on its way.
    return playing || startPending;
}

namespace {

// Line and paragraph separators are not in an Other category, so isPrint accepts them; they are
// refused here because they break a line in a message box.
bool unreadable(QChar c)
{
    return !c.isPrint() || c.category() == QChar::Separator_Line ||
           c.category() == QChar::Separator_Paragraph;
}

QString code(QChar c)
{
    // The hex code is padded to four digits: a tab, 9, gives "U+0009".
    return QStringLiteral("U+%1").arg(QString::number(c.unicode(), 16).toUpper(), 4, QLatin1Char('0'));
}

// The value as it can be read in a message box: what cannot be read is written as its code.
QString shownValue(const QString &value)
{
    QString out;
    for (const QChar c : value)
        out += unreadable(c) ? QLatin1Char('<') + code(c) + QLatin1Char('>') : QString(c);
    return QStringLiteral("«") + out + QStringLiteral("»");
}

// Why the one check refuses a value at its place: the first character that makes it so.
QString whyRefused(ServerCommand::Kind kind, const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral("пусто");
    // The value is checked one prefix longer at a time, and the last character of the first
    // refused prefix is named as the cause. Example: "ab c" passes "a" and "ab", is refused at "ab
    // " with i = 3, and so reports the space.
    for (int i = 1; i <= value.size(); ++i) {
        if (ServerCommand::isSafe(kind, value.left(i)))
            continue;
        const QChar c = value.at(i - 1);
        // An ampersand is named as the cause only as the first character; elsewhere it falls to
        // the general text.
        if (i == 1 && c == QLatin1Char('&'))
            return QStringLiteral("начинается с «&»");
        if (c == QLatin1Char(' '))
            return QStringLiteral("содержит пробел");
        // Tests run in order: a plain space, then unreadable characters (a tab is one), then any
        // other white space such as a no-break space, then any other character.
        if (unreadable(c))
            return QStringLiteral("содержит непечатаемый символ ") + code(c);
        if (c.isSpace())
            return QStringLiteral("содержит пробельный символ ") + code(c);
        return QStringLiteral("содержит символ «") + c + QStringLiteral("»");
    }
    // Reached only when every prefix, the whole value included, passes the check.
    return QStringLiteral("недопустимо");
}

} // namespace

QString RecordPlayback::refusedPlayText(const QString &conference, const QString &file)
{
    const QString start = QStringLiteral("Запись не может быть воспроизведена: ");
    // The conference name is checked first, then whether a file exists, then its path; only the
    // first reason is returned.
    if (!ServerCommand::isSafe(ServerCommand::ConferenceName, conference))
        return start + QStringLiteral("имя конференции ") + shownValue(conference) + QLatin1Char(' ') +
               whyRefused(ServerCommand::ConferenceName, conference);
    if (file.isEmpty())
        return start + QStringLiteral("у записи нет файла");
    if (!ServerCommand::isSafe(ServerCommand::FilePath, file))
        return start + QStringLiteral("путь к файлу ") + shownValue(file) + QLatin1Char(' ') +
               whyRefused(ServerCommand::FilePath, file);
    return QString();
}

QString RecordPlayback::playCommand(const char *where, const QString &conference, const QString &file)
{
    // The empty line at the end closes the command on the event socket.
    return ServerCommand::compose(
        where, QStringLiteral("api conference %1 play %2\n\n"),
        {{ServerCommand::ConferenceName, conference}, {ServerCommand::FilePath, file}});
}

QString RecordPlayback::stopCommand(const char *where, const QString &conference)
{
    return ServerCommand::compose(where, QStringLiteral("api conference %1 stop\n\n"),
                                  {{ServerCommand::ConferenceName, conference}});
}

QString RecordPlayback::pausePlayCommand(const char *where, const QString &conference)
{
    return ServerCommand::compose(where, QStringLiteral("api conference %1 pause_play\n\n"),
                                  {{ServerCommand::ConferenceName, conference}});
}

QString RecordPlayback::fileSeekCommand(const char *where, const QString &conference, qint64 targetMs)
{
    // The seek target is passed in milliseconds and checked as a number.
    return ServerCommand::compose(
        where, QStringLiteral("api conference %1 file_seek %2\n\n"),
        {{ServerCommand::ConferenceName, conference}, {ServerCommand::Number, QString::number(targetMs)}});
}

RecordPlayback::Outcome RecordPlayback::outcome(Command command, const QString &reply)
{
    switch (command) {
    case Play:
        // Replies are matched by substring; any reply without the expected text counts as Failed.
        return reply.contains(QLatin1String("(play) Playing file")) ? Playing : Failed;
    case Stop:
        return reply.contains(QLatin1String("Stopped ")) ? Stopped : Failed;
    case PausePlay:
        // Pause is tested before resume; a reply with neither is Failed.
        if (reply.contains(QLatin1String("+OK Pause")))
            return Paused;
        return reply.contains(QLatin1String("+OK Resume")) ? Resumed : Failed;
    case FileSeek:
        return reply.contains(QLatin1String("+OK seek to position ")) ? Moved : Failed;
    }
    // Reached only for a value outside the enumeration.
    return Failed;
}

RecordPlayback::EventMeaning RecordPlayback::eventMeaning(const EventSocketClient::Event &event,
                                                          const QString &conference, const QString &file)
{
    // Conference, subclass and file must all match, so events of another conference or another
    // file are Unrelated.
    if (event.value(QStringLiteral("Event-Subclass")) != QLatin1String("conference::maintenance") ||
        event.value(QStringLiteral("Conference-Name")) != conference ||
        event.value(QStringLiteral("File")) != file)
        return Unrelated;
    const QString action = event.value(QStringLiteral("Action"));
    // A file the server could not open is announced as played too, with an error.
    if (action == QLatin1String("play-file"))
        return event.contains(QStringLiteral("Error")) ? Unrelated : Started;
    if (action == QLatin1String("play-file-done"))
        return Ended;
    return Unrelated;
}

QString RecordPlayback::formatDuration(qint64 seconds)
{
    const auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(twoDigits(seconds / 60 % 60))
        .arg(twoDigits(seconds % 60));
}

qint64 RecordPlayback::durationSeconds(const QDateTime &start, const QDateTime &end)
{
    // An unknown or reversed range, or a zero length, gives 1, so the slider arithmetic below
    // never divides by zero.
    const qint64 seconds = start.isValid() && end.isValid() ? start.secsTo(end) : 0;
    return seconds > 0 ? seconds : 1;
}

int RecordPlayback::sliderValue(qint64 positionMs, qint64 durationSeconds)
{
    // Milliseconds are scaled to the slider: 50000 ms into a 100 s record gives 50000 * 1000 / 100
    // = 500000, half of sliderRange; values beyond the end are clamped.
    return int(qBound<qint64>(0, positionMs * 1000 / durationSeconds, sliderRange));
}

qint64 RecordPlayback::secondForValue(int value, qint64 durationSeconds)
{
    // The reverse of sliderValue in whole seconds: 500000 * 100 / 1000000 = 50.
    return qint64(value) * durationSeconds / sliderRange;
}

qint64 RecordPlayback::seekTarget(int value, qint64 durationSeconds)
{
    // Since sliderRange is a million and a second is a thousand milliseconds, value * duration /
    // 1000 gives milliseconds: 500000 * 100 / 1000 = 50000.
    return qint64(value) * durationSeconds / 1000;
}

QString RecordPlayback::positionText(const QDateTime &start, qint64 second, qint64 durationSeconds)
{
    if (!start.isValid())
        return QString();
    // The start is shifted by the second and printed in its own time spec.
    return start.addSecs(second).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QStringLiteral(" (") +
           formatDuration(second) + QLatin1Char('/') + formatDuration(durationSeconds) + QLatin1Char(')');
}

QString RecordPlayback::edgeText(const QDateTime &time)
{
    // Only minutes and seconds are shown, in local time.
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("mm:ss")) : QStringLiteral("??:??");
}

RecordPlayback::Bounds RecordPlayback::filterBounds(const QDate &fromDate, const QTime &fromTime,
                                                    const QDate &toDate, const QTime &toTime)
{
    // Seconds are dropped from both ends; the to-end gets second 59 so its whole minute is
    // included.
    const QTime first(fromTime.hour(), fromTime.minute(), 0);
    const QTime last(toTime.hour(), toTime.minute(), 59);
    QDateTime from(fromDate, first, Qt::LocalTime);
    // Only the from-end is moved to 1970; the to-end is kept as given.
    if (from.date().year() < 1970)
        from = QDateTime(QDate(1970, 1, 1), first, Qt::LocalTime);
    return {from, QDateTime(toDate, last, Qt::LocalTime)};
}
