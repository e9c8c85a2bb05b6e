// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EventSocketClient.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The rules of the records page: the conference player's commands and how its replies and events
// read, the arithmetic of the position slider, the duration text and the filter's time bounds.
class RecordPlayback
{
public:
    // The position slider runs from 0 to this value, the end of the record.
    static constexpr int sliderRange = 1000000;

    enum Command
    {
        Play,
        Stop,
        PausePlay,
        FileSeek
    };

    // What a reply to a command says; anything but the command's own success text is a failure.
    enum Outcome
    {
        Failed,
        Playing, // play: the file plays
        Stopped, // stop: whatever played is stopped
        Paused,  // pause_play: paused
        Resumed, // pause_play: playing again
        Moved    // file_seek: the position moved
    };

    // What a conference event means for the record playing in `conference`.
    enum EventMeaning
    {
        Unrelated,
        Started, // the file began to play
        Ended    // the file ended or was stopped
    };

    // What a press of Play does: nothing while the playback it started is still on its way (the stop
    // before playing, or the play itself), pause or resume while a record plays, else stop whatever
    // the conference plays and then play the record. A record whose stop has been sent (Stop, another
    // record selected) counts as stopped: the server has nothing left to pause, so Play starts it.
    enum PlayPress
    {
        PressIgnored,
        PressPausesOrResumes,
        PressStartsPlayback
    };
    static PlayPress playPressed(bool playing, bool startPending, bool stopPending);
    // Whether stopping (Stop, another record selected, the selection cleared, the window closed)
    // sends a stop to the player: while a record plays and while a playback is on its way.
    static bool stopSent(bool playing, bool startPending);

    // The commands one press of Play sends, numbered: a playback given up on its way (stopped, or
    // another record selected) is known by its number when its replies come, and plays nothing.
    class Start
    {
    public:
        // A new start on its way; its number.
        quint64 begin() { return pendingNumber = ++lastNumber; }
        bool pending() const { return pendingNumber != 0; }
        bool isCurrent(quint64 number) const { return number != 0 && number == pendingNumber; }
        // The start has been answered, or is given up.
        void end() { pendingNumber = 0; }

    private:
        quint64 lastNumber = 0;
        quint64 pendingNumber = 0;
    };

    // Why Play cannot send its commands (the conference name or the file path refused by the one
    // check for server commands), as the dispatcher is told; empty when both can be sent.
    static QString refusedPlayText(const QString &conference, const QString &file);

    // The player's commands; null (and a warning naming `where`) when a value cannot be spliced.
    static QString playCommand(const char *where, const QString &conference, const QString &file);
    static QString stopCommand(const char *where, const QString &conference);
    static QString pausePlayCommand(const char *where, const QString &conference);
    static QString fileSeekCommand(const char *where, const QString &conference, qint64 targetMs);

    static Outcome outcome(Command command, const QString &reply);
    static EventMeaning eventMeaning(const EventSocketClient::Event &event, const QString &conference,
                                     const QString &file);

    // Whole seconds as "m:ss" below an hour, "h:mm:ss" from an hour on.
    static QString formatDuration(qint64 seconds);
    // The whole seconds from start to end, at least 1.
    static qint64 durationSeconds(const QDateTime &start, const QDateTime &end);
    static int sliderValue(qint64 positionMs, qint64 durationSeconds);
    static qint64 secondForValue(int value, qint64 durationSeconds);
    static qint64 seekTarget(int value, qint64 durationSeconds);
    // "dd.MM.yyyy hh:mm:ss (m:ss/m:ss)": the moment of the record at that second, the second and the
    // whole duration; empty while no recording is known (an invalid start).
    static QString positionText(const QDateTime &start, qint64 second, qint64 durationSeconds);
    // A time at one end of the slider: "mm:ss", or "??:??" when unknown.
    static QString edgeText(const QDateTime &time);

    struct Bounds
    {
        QDateTime from;
        QDateTime to;
    };
    // The filter's range in local time: from the start of the from-minute, to the end of the
    // to-minute; a from-date before 1970 becomes 1 January 1970 at the same time.
    static Bounds filterBounds(const QDate &fromDate, const QTime &fromTime, const QDate &toDate,
                               const QTime &toTime);
};
