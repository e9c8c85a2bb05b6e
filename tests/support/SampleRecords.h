// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FreeSwitchNetwork.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class RecordsDatabase;

// What the sample network recorded in the day and a half before the try-out started: conferences
// (the table cdr, each with the call-detail record the server stores, the primary conference among
// them) and conversations between two parties (the table recordings). Every record plays a sound
// file of its own, made by scripts/sample-recordings.py from soundFiles(), and lasts exactly as long
// as its file.
class SampleRecords
{
public:
    struct Record
    {
        bool conference = false;
        quint64 id = 0;         // in its own table
        QString name;           // the conference, or "<caller> - <callee>"
        QString caller, callee; // of a conversation
        qint64 start = 0;       // Unix seconds
        qint64 end = 0;
        QString file;        // the recording, as the server opens it
        QStringList members; // the conference's members by number, in joining order
        QString callDetail;  // the call-detail record of a conference
    };

    // The sound files the records play: "<file name> <seconds>", one a line.
    static QStringList soundFiles();

    // Reads the records' sound files in `folder` and dates the records back from `now`, each ending
    // before it; members are named as `directory` names them. False, with the reason in `error`, when
    // a file is missing or is not a WAV file of 16-bit samples.
    bool load(const QString &folder, const QDateTime &now,
              const QList<FreeSwitchNetwork::Subscriber> &directory, QString *error);
    const QList<Record> &records() const { return list; }

    // The server's conference player can play every record's file, for as long as the file lasts.
    void addSoundsTo(FreeSwitchNetwork &network) const;
    // Creates the record tables afresh and fills them; false, with the reason in `error`, on failure.
    bool store(RecordsDatabase &database, QString *error) const;

private:
    struct Sound
    {
        qint64 lengthMs = 0;
        int rate = 0;
    };
    QList<Record> list;
    QList<Sound> sounds; // of the records, in the same order
};
