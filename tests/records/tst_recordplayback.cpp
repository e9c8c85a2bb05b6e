// SPDX-License-Identifier: GPL-3.0-or-later
// The records page's rules: the conference player's commands, how its replies and events read, the
// position arithmetic, the duration text and the filter's time bounds.
#include "EslTestKit.h"
#include "PlaybackClock.h"
#include "RecordPlayback.h"

#include <QtTest>

namespace {

// Builds the kind of event the conference player sends: a CUSTOM event with the given subclass,
// conference name, file path and action. The subclass defaults to the one the player uses, so a
// row only passes another subclass when it tests that a foreign subclass is ignored.
EventSocketClient::Event playerEvent(const QString &action, const QString &conference, const QString &file,
                                     const QString &subclass = QStringLiteral("conference::maintenance"))
{
    EventSocketClient::Event e;
    e.insert(QStringLiteral("Event-Name"), QStringLiteral("CUSTOM"));
    e.insert(QStringLiteral("Event-Subclass"), subclass);
    e.insert(QStringLiteral("Conference-Name"), conference);
    e.insert(QStringLiteral("File"), file);
    e.insert(QStringLiteral("Action"), action);
    return e;
}

} // namespace

// Each test calls RecordPlayback's static helpers, PlaybackClock or a RecordPlayback::Start object
// directly, without a server. Most tests are table-driven: a `_data` slot fills the rows, and its
// partner slot fetches each row and compares the result.
class tst_recordplayback : public QObject
{
    Q_OBJECT

private slots:
    // Under an hour the text is minutes without a leading zero and two-digit seconds: 61 s gives
    // 1:01. From 3600 s an hours field is added, with minutes padded to two digits: 3725 s is 1 h
    // 2 min 5 s, so 1:02:05.
    void formatDuration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0:00";
        QTest::newRow("59") << qint64(59) << "0:59";
        QTest::newRow("61") << qint64(61) << "1:01";
        QTest::newRow("3599") << qint64(3599) << "59:59";
        QTest::newRow("3600") << qint64(3600) << "1:00:00";
        QTest::newRow("3725") << qint64(3725) << "1:02:05";
        QTest::newRow("36000") << qint64(36000) << "10:00:00";
    }
    // The same helper writes both halves of positionText's bracket, so these rows also fix how
    // that text reads.
    void formatDuration()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(RecordPlayback::formatDuration(seconds), text);
    }

    // A record lasts its whole seconds, and at least one.
    void duration_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<qint64>("seconds");
        // Every row uses this one fixed instant, so each case varies only the end or the validity
        // of the start.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000);
        QTest::newRow("ten minutes") << start << start.addSecs(600) << qint64(600);
        // Whole seconds are kept by truncation, not rounding: 2999 ms gives 2 s, not 3.
        QTest::newRow("part of a second dropped") << start << start.addMSecs(2999) << qint64(2);
        // Zero, negative and unknown-start lengths all fall back to 1 s. Callers can therefore
        // divide by the duration without checking for zero.
        QTest::newRow("end at the start") << start << start << qint64(1);
        QTest::newRow("end before the start") << start << start.addSecs(-5) << qint64(1);
        QTest::newRow("start unknown") << QDateTime() << start << qint64(1);
    }
    void duration()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(qint64, seconds);
        QCOMPARE(RecordPlayback::durationSeconds(start, end), seconds);
    }

    // The slider covers the record from 0 to 1000000; its value gives the second shown and the
    // position a seek asks for, in milliseconds.
    void position_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<int>("value");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<qint64>("seekMs");
        // The columns are: record length in seconds, player position in ms, expected slider value,
        // the second the slider shows, and the ms a seek to that value asks for.
        QTest::newRow("start") << qint64(600) << qint64(0) << 0 << qint64(0) << qint64(0);
        QTest::newRow("half of 600 s")
            << qint64(600) << qint64(300000) << 500000 << qint64(300) << qint64(300000);
        // Here 300999 / 600000 × 1000000 is exactly 501665. Going back, 501665 × 600000 / 1000000
        // gives 300999 ms, the same position, while the second shown truncates to 300.
        QTest::newRow("within a second")
            << qint64(600) << qint64(300999) << 501665 << qint64(300) << qint64(300999);
        QTest::newRow("end") << qint64(600) << qint64(600000) << 1000000 << qint64(600) << qint64(600000);
        // A position beyond the record is clamped: the slider stops at 1000000 and a seek from it
        // asks for 600000 ms, the record's end.
        QTest::newRow("past the end")
            << qint64(600) << qint64(700000) << 1000000 << qint64(600) << qint64(600000);
        QTest::newRow("over two hours")
            << qint64(9000) << qint64(4500000) << 500000 << qint64(4500) << qint64(4500000);
        // For a 1 s record, 500 ms is half the slider (500000). It still shows second 0, because
        // the second is truncated and not rounded.
        QTest::newRow("one-second record") << qint64(1) << qint64(500) << 500000 << qint64(0) << qint64(500);
    }
    void position()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, positionMs);
        QFETCH(int, value);
        QFETCH(qint64, second);
        QFETCH(qint64, seekMs);
        // All three conversions are checked in one row, so a value computed from a position must
        // also map back to the same second and seek target.
        QCOMPARE(RecordPlayback::sliderValue(positionMs, duration), value);
        QCOMPARE(RecordPlayback::secondForValue(value, duration), second);
        QCOMPARE(RecordPlayback::seekTarget(value, duration), seekMs);
    }

    void texts()
    {
        // No time zone is given, so this is a local time. The expected texts therefore hold in any
        // zone the test runs in.
        const QDateTime start(QDate(2023, 11, 14), QTime(22, 13, 20));
        // The shown moment is the start plus the position: 22:13:20 + 61 s = 22:14:21. It is
        // followed by position/length in formatDuration's form.
        QCOMPARE(RecordPlayback::positionText(start, 61, 600),
                 QStringLiteral("14.11.2023 22:14:21 (1:01/10:00)"));
        QCOMPARE(RecordPlayback::positionText(start, 3725, 3725),
                 QStringLiteral("14.11.2023 23:15:25 (1:02:05/1:02:05)"));
        // With no start time the text is a null string, not a bracket with no date.
        QCOMPARE(RecordPlayback::positionText(QDateTime(), 61, 600), QString());
        // The edge label takes only the minutes and seconds of the time: 22:13:20 gives 13:20. An
        // invalid time gives question marks.
        QCOMPARE(RecordPlayback::edgeText(start), QStringLiteral("13:20"));
        QCOMPARE(RecordPlayback::edgeText(QDateTime()), QStringLiteral("??:??"));
    }

    // From the start of the from-minute to the end of the to-minute, in local time; a from-date before
    // 1970 becomes 1 January 1970 at the same time, the to-date is never moved.
    void filterBounds_data()
    {
        QTest::addColumn<QDate>("fromDate");
        QTest::addColumn<QTime>("fromTime");
        QTest::addColumn<QDate>("toDate");
        QTest::addColumn<QTime>("toTime");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        const QDate day(2024, 3, 5);
        // Seconds and milliseconds of the from-time are dropped (10:15:37.120 becomes 10:15:00).
        // The to-time is pushed to the last whole second of its minute (12:30:05.999 becomes
        // 12:30:59).
        QTest::newRow("minutes") << day << QTime(10, 15, 37, 120) << day << QTime(12, 30, 5, 999)
                                 << QDateTime(day, QTime(10, 15)) << QDateTime(day, QTime(12, 30, 59));
        QTest::newRow("whole day") << day << QTime(0, 0) << day.addDays(1) << QTime(23, 59)
                                   << QDateTime(day, QTime(0, 0))
                                   << QDateTime(day.addDays(1), QTime(23, 59, 59));
        // Only the date is clamped. The from-time keeps its hour and minute, and its seconds are
        // still dropped, so 10:15:40 on 31 Dec 1969 becomes 10:15 on 1 Jan 1970.
        QTest::newRow("from 1969") << QDate(1969, 12, 31) << QTime(10, 15, 40) << day << QTime(12, 30)
                                   << QDateTime(QDate(1970, 1, 1), QTime(10, 15))
                                   << QDateTime(day, QTime(12, 30, 59));
        // Here the to-bound ends up before the from-bound. filterBounds does not reorder or reject
        // such a pair.
        QTest::newRow("to 1969 kept")
            << QDate(1960, 5, 1) << QTime(8, 0) << QDate(1969, 1, 1) << QTime(9, 0)
            << QDateTime(QDate(1970, 1, 1), QTime(8, 0)) << QDateTime(QDate(1969, 1, 1), QTime(9, 0, 59));
    }
    void filterBounds()
    {
        QFETCH(QDate, fromDate);
        QFETCH(QTime, fromTime);
        QFETCH(QDate, toDate);
        QFETCH(QTime, toTime);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        const RecordPlayback::Bounds bounds =
            RecordPlayback::filterBounds(fromDate, fromTime, toDate, toTime);
        QCOMPARE(bounds.from, from);
        QCOMPARE(bounds.to, to);
        // QDateTime equality compares instants, so a UTC or offset bound could still compare equal
        // above. This line separately requires a local-time bound.
        QCOMPARE(bounds.from.timeSpec(), Qt::LocalTime);
        // The to-bound must end on :59.000, not :59.999, in every row, whatever milliseconds the
        // input had.
        QCOMPARE(bounds.to.time().msec(), 0);
    }

    // Each command in one pass, every value checked for its place: a refused value is logged and
    // nothing is made.
    void commands_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("conference");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        // The enum values are stored as int, because the table's command column is an int. The
        // switch below turns each one back into the matching helper call.
        const int play = RecordPlayback::Play, stop = RecordPlayback::Stop, pause = RecordPlayback::PausePlay,
                  seek = RecordPlayback::FileSeek;
        const QString file = QStringLiteral("/var/lib/freeswitch/recordings/2024-03-05/0_1709633700.wav");
        // Every accepted command has the form "api conference <name> <verb>[ <argument>]" ending
        // in an empty line. Non-ASCII names and a percent sign pass through unchanged.
        QTest::newRow("play") << play << "0" << file << "api conference 0 play " + file + "\n\n";
        QTest::newRow("play: Cyrillic conference")
            << play << "смена-2" << file << "api conference смена-2 play " + file + "\n\n";
        QTest::newRow("play: marker in the conference")
            << play << "c%2" << file << "api conference c%2 play " + file + "\n\n";
        QTest::newRow("stop") << stop << "0" << QString() << "api conference 0 stop\n\n";
        QTest::newRow("pause_play") << pause << "0" << QString() << "api conference 0 pause_play\n\n";
        QTest::newRow("file_seek") << seek << "0"
                                   << "300000"
                                   << "api conference 0 file_seek 300000\n\n";
        // In every row from here on the expected text is a null QString: the helper must refuse
        // the input and return nothing.
        QTest::newRow("play: blank in the file") << play << "0"
                                                 << "/rec/a b.wav" << QString();
        QTest::newRow("play: second command in the file") << play << "0"
                                                          << "/rec/a.wav\n\napi shutdown" << QString();
        // Play with a null file is refused, while stop and pause_play above pass a null file
        // because they take no argument.
        QTest::newRow("play: no file") << play << "0" << QString() << QString();
        QTest::newRow("play: expansion in the file") << play << "0"
                                                     << "/rec/${hostname}.wav" << QString();
        QTest::newRow("stop: second command in the conference")
            << stop << "0 stop\n\napi shutdown" << QString() << QString();
        QTest::newRow("pause_play: blank in the conference") << pause << "0 all" << QString() << QString();
        // The file column carries the seek position as text. The test converts it with toLongLong,
        // so "-5" reaches the helper as -5 and must be refused.
        QTest::newRow("file_seek: negative") << seek << "0"
                                             << "-5" << QString();
        QTest::newRow("file_seek: no conference") << seek << QString() << "5" << QString();
    }
    void commands()
    {
        QFETCH(int, command);
        QFETCH(QString, conference);
        QFETCH(QString, file);
        QFETCH(QString, text);
        // LogCapture gathers the log lines written during this row, which the last check below
        // counts.
        LogCapture log;
        QString made;
        switch (command) {
        case RecordPlayback::Play:
            made = RecordPlayback::playCommand("Test::play()", conference, file);
            break;
        case RecordPlayback::Stop:
            made = RecordPlayback::stopCommand("Test::stop()", conference);
            break;
        case RecordPlayback::PausePlay:
            made = RecordPlayback::pausePlayCommand("Test::pause()", conference);
            break;
        case RecordPlayback::FileSeek:
            // The file column is reused here as the seek position in ms.
            made = RecordPlayback::fileSeekCommand("Test::seek()", conference, file.toLongLong());
            break;
        }
        QCOMPARE(made, text);
        // QString's == treats a null string and an empty string as equal. This line separately
        // requires refusals to return null and accepted commands to return non-null.
        QCOMPARE(made.isNull(), text.isNull());
        // Each refusal must log exactly one line containing "): refused ", and an accepted command
        // must log none.
        QCOMPARE(log.lines.filter(QStringLiteral("): refused ")).size(), text.isNull() ? 1 : 0);
    }

    // The server's own replies (FreeSWITCH 1.10, and the texts of servers up to 1.6 without "+OK "):
    // only the command's success text counts.
    void replies_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("outcome");
        const int play = RecordPlayback::Play, stop = RecordPlayback::Stop, pause = RecordPlayback::PausePlay,
                  seek = RecordPlayback::FileSeek;
        const int failed = RecordPlayback::Failed;
        // For play, the success text is accepted with or without the "+OK " prefix. Anything
        // starting "-ERR", and an empty reply, counts as failed.
        QTest::newRow("play") << play << "+OK (play) Playing file /rec/a.wav\n"
                              << int(RecordPlayback::Playing);
        QTest::newRow("play, old server") << play << "(play) Playing file /rec/a.wav\n"
                                          << int(RecordPlayback::Playing);
        QTest::newRow("play: no such file") << play << "-ERR (play) File: /rec/a.wav not found.\n" << failed;
        QTest::newRow("play: no conference") << play << "-ERR Conference 7 not found\n" << failed;
        QTest::newRow("play: no answer") << play << "" << failed;
        // "Stopped 0 files" still counts as Stopped: the reply is judged by its text, not by how
        // many files it names.
        QTest::newRow("stop one") << stop << "+OK Stopped 1 files.\n" << int(RecordPlayback::Stopped);
        QTest::newRow("stop none") << stop << "+OK Stopped 0 files.\n" << int(RecordPlayback::Stopped);
        QTest::newRow("stop: no conference") << stop << "-ERR Conference 7 not found\n" << failed;
        QTest::newRow("stop: no answer") << stop << "" << failed;
        QTest::newRow("pause") << pause << "+OK Pause\n" << int(RecordPlayback::Paused);
        QTest::newRow("resume") << pause << "+OK Resume\n" << int(RecordPlayback::Resumed);
        QTest::newRow("pause: nothing plays") << pause << "-ERR no reply\n" << failed;
        // Unlike play, pause_play accepts only the "+OK" forms. A bare "Pause" is Failed.
        QTest::newRow("pause, old server") << pause << "Pause\n" << failed;
        QTest::newRow("pause: no answer") << pause << "" << failed;
        QTest::newRow("seek") << seek << "+OK seek to position 2400000\n" << int(RecordPlayback::Moved);
        QTest::newRow("seek: nothing plays") << seek << "-ERR no reply\n" << failed;
        QTest::newRow("seek: no conference") << seek << "-ERR Conference 7 not found\n" << failed;
        // A success text for another command does not count: the play reply under a seek is
        // Failed.
        QTest::newRow("seek: play reply") << seek << "+OK (play) Playing file /rec/a.wav\n" << failed;
    }
    void replies()
    {
        QFETCH(int, command);
        QFETCH(QString, reply);
        QFETCH(int, outcome);
        // The int from the table is cast back to RecordPlayback::Command, so every row's command
        // goes through the same outcome() call.
        QCOMPARE(int(RecordPlayback::outcome(RecordPlayback::Command(command), reply)), outcome);
    }

    // Only the player's events for the conference that plays and the file it plays count; a file the
    // server could not open is announced with an error and has not started.
    void events_data()
    {
        QTest::addColumn<EventSocketClient::Event>("event");
        QTest::addColumn<int>("meaning");
        const QString file = QStringLiteral("/rec/a.wav");
        // Identical to the play-file row except for its Error header. That makes the header alone
        // responsible for the difference in meaning.
        EventSocketClient::Event failed = playerEvent("play-file", "0", file);
        failed.insert(QStringLiteral("Error"), QStringLiteral("File could not be played"));
        QTest::newRow("play-file") << playerEvent("play-file", "0", file) << int(RecordPlayback::Started);
        QTest::newRow("play-file-done")
            << playerEvent("play-file-done", "0", file) << int(RecordPlayback::Ended);
        // A play-file event carrying Error means the file did not start, so it is Unrelated rather
        // than Started.
        QTest::newRow("play-file with an error") << failed << int(RecordPlayback::Unrelated);
        // Each of the following rows changes one field of a matching play-file-done event:
        // conference, file, subclass or action. Each must make it Unrelated.
        QTest::newRow("another conference")
            << playerEvent("play-file-done", "5", file) << int(RecordPlayback::Unrelated);
        QTest::newRow("another file")
            << playerEvent("play-file-done", "0", "/rec/b.wav") << int(RecordPlayback::Unrelated);
        QTest::newRow("another subclass")
            << playerEvent("play-file-done", "0", file, "alert::notify") << int(RecordPlayback::Unrelated);
        QTest::newRow("another action")
            << playerEvent("add-member", "0", file) << int(RecordPlayback::Unrelated);
    }
    void events()
    {
        QFETCH(EventSocketClient::Event, event);
        QFETCH(int, meaning);
        // Every row is judged against conference "0" and file /rec/a.wav, the values playerEvent
        // uses for a matching event.
        QCOMPARE(int(RecordPlayback::eventMeaning(event, QStringLiteral("0"), QStringLiteral("/rec/a.wav"))),
                 meaning);
    }

    // One press of Play starts at most one playback: while the one it started is on its way, Play
    // does nothing; stopping gives such a playback up. A record whose stop is on its way counts as
    // stopped: Play starts it again (the server would answer a pause with "-ERR no reply").
    void presses_data()
    {
        // The first three columns are the inputs: a file is playing, a start is awaiting its
        // reply, a stop is awaiting its reply. The last two are what Play does and whether Stop
        // would send a command.
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("startPending");
        QTest::addColumn<bool>("stopPending");
        QTest::addColumn<int>("press");
        QTest::addColumn<bool>("stopSent");
        const int ignored = RecordPlayback::PressIgnored, pauses = RecordPlayback::PressPausesOrResumes,
                  starts = RecordPlayback::PressStartsPlayback;
        // The rows show the rule. A pending start always makes Play do nothing. Otherwise, playing
        // with no pending stop pauses or resumes, and every other state starts a new playback.
        QTest::newRow("stopped") << false << false << false << starts << false;
        QTest::newRow("starting") << false << true << false << ignored << true;
        // The rows show that stopSent is true exactly when a file is playing or a start is
        // pending. A stop already on its way does not by itself cause another one.
        QTest::newRow("playing") << true << false << false << pauses << true;
        // The server's play-file event came before the play's reply.
        QTest::newRow("playing, reply on its way") << true << true << false << ignored << true;
        QTest::newRow("stop on its way") << true << false << true << starts << true;
        // Play pressed after Stop started a playback, and the stop's reply has not come yet.
        QTest::newRow("stop on its way, then starting") << true << true << true << ignored << true;
        // The file ended (play-file-done) before the stop's reply.
        QTest::newRow("stop on its way, file ended") << false << false << true << starts << false;
    }
    void presses()
    {
        QFETCH(bool, playing);
        QFETCH(bool, startPending);
        QFETCH(bool, stopPending);
        QFETCH(int, press);
        QFETCH(bool, stopSent);
        QCOMPARE(int(RecordPlayback::playPressed(playing, startPending, stopPending)), press);
        QCOMPARE(RecordPlayback::stopSent(playing, startPending), stopSent);
    }

    // The replies of a start given up, or of an earlier one, are known as such.
    void starts()
    {
        // A fresh Start has no pending start, and no id, 0 included, counts as current.
        RecordPlayback::Start start;
        QVERIFY(!start.pending());
        QVERIFY(!start.isCurrent(0));
        // begin() returns an id that stays current only until end() or the next begin(). A reply
        // carrying an older id can therefore be recognised and ignored.
        const quint64 first = start.begin();
        QVERIFY(start.pending() && start.isCurrent(first));
        start.end();
        QVERIFY(!start.pending() && !start.isCurrent(first));
        const quint64 second = start.begin();
        // Ids are not reused, so a reply to the first start cannot be taken for one to the second.
        QVERIFY(second != first);
        QVERIFY(start.isCurrent(second) && !start.isCurrent(first));
    }

    // What the dispatcher is told when Play cannot send its commands, by the first character the
    // check for server commands refuses.
    void refusedPlay_data()
    {
        QTest::addColumn<QString>("conference");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        // Every refusal text starts with this fixed prefix, followed by the reason for the first
        // refused character. Rows where nothing is refused expect a null string.
        const QString cannot = QStringLiteral("Запись не может быть воспроизведена: ");
        QTest::newRow("both fine") << "0"
                                   << "/rec/a.wav" << QString();
        QTest::newRow("no file") << "0" << QString() << cannot + "у записи нет файла";
        QTest::newRow("blank") << "0"
                               << "/rec/a b.wav" << cannot + "путь к файлу «/rec/a b.wav» содержит пробел";
        // Control characters appear in the message as <U+XXXX> marks rather than raw, so a newline
        // in the path cannot split the text shown.
        QTest::newRow("second command") << "0"
                                        << "/rec/a.wav\n\napi shutdown"
                                        << cannot + "путь к файлу «/rec/a.wav<U+000A><U+000A>api shutdown» "
                                                    "содержит непечатаемый символ U+000A";
        QTest::newRow("expansion") << "0"
                                   << "/rec/${base_dir}.wav"
                                   << cannot + "путь к файлу «/rec/${base_dir}.wav» содержит символ «$»";
        // A non-breaking space is reported with its code point as a whitespace character. Only the
        // plain space gets the shorter message.
        QTest::newRow("no-break space")
            << "0" << QString("/rec/a\u00a0b.wav")
            << cannot + "путь к файлу «/rec/a\u00a0b.wav» содержит пробельный символ U+00A0";
        // "&" is refused only as the path's first character. The next row shows that the same
        // character inside a path is accepted.
        QTest::newRow("ampersand first") << "0"
                                         << "&echo" << cannot + "путь к файлу «&echo» начинается с «&»";
        QTest::newRow("ampersand within") << "0"
                                          << "/rec/a&b.wav" << QString();
        // Both the conference and the file contain a blank, and only the conference is named, so
        // the conference is checked first.
        QTest::newRow("conference") << "смена 2"
                                    << "/rec/a b.wav" << cannot + "имя конференции «смена 2» содержит пробел";
    }
    void refusedPlay()
    {
        QFETCH(QString, conference);
        QFETCH(QString, file);
        QFETCH(QString, text);
        LogCapture log;
        // A LogCapture is in scope because a refused playCommand writes a log line, which this
        // test does not count.
        QCOMPARE(RecordPlayback::refusedPlayText(conference, file), text);
        // refusedPlayText and playCommand must agree: a refusal text appears exactly when
        // playCommand returns a null command.
        QCOMPARE(RecordPlayback::playCommand("Test::play()", conference, file).isNull(), !text.isNull());
    }

    // The playback clock counts from its last restart, on the source a test gives it.
    void clock()
    {
        // The clock reads this variable through the lambda, which captures it by reference.
        // Changing now therefore moves time for the clock without any real waiting.
        qint64 now = 5000;
        PlaybackClock::setSourceForTesting([&now] { return now; });
        PlaybackClock clock;
        // A new clock counts from its construction, so nothing has elapsed before the source
        // moves.
        QCOMPARE(clock.elapsed(), qint64(0));
        clock.restart();
        now += 1500;
        QCOMPARE(clock.elapsed(), qint64(1500));
        clock.restart();
        QCOMPARE(clock.elapsed(), qint64(0));
        // An empty function puts the real time source back, so later tests, and the two reads
        // below, use real time.
        PlaybackClock::setSourceForTesting({});
        const qint64 real = PlaybackClock::now();
        // Two readings of the real source must never go backwards.
        QVERIFY(PlaybackClock::now() >= real);
    }
};

// The tests create no widgets, so a GUI-less application is enough to run them.
QTEST_GUILESS_MAIN(tst_recordplayback)
#include "tst_recordplayback.moc"
