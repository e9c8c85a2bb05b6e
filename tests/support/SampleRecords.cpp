// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleRecords.h"

#include "../records/RecordsDatabase.h"
#include "FreeSwitchNetwork.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamWriter>
#include <QtEndian>

namespace {

// One conference recording to build. Its sound file is conferenceFile(index). `seconds` is only
// written into soundFiles(); load() takes the real length from the WAV file. A member that is not
// in the directory is named by the part after its last ':' (for example "pstn:5550123" becomes
// "5550123").
struct RecordedConference
{
    const char *name;
    int minutesAgo; // when the recording started, before the try-out did
    int seconds;
    const char *members; // by number, in joining order
};

// One two-party recording. load() names it "<caller> - <callee>", and it gets neither members nor
// a call-detail record.
struct RecordedConversation
{
    const char *caller;
    const char *callee;
    int minutesAgo;
    int seconds;
};

// Twenty-two records: the first page of the records page and its "more" row.
const RecordedConference conferences[] = {
    {"0", 2280, 140, "100 201 302 401"},
    {"конференция-1", 2110, 95, "100 202 301 303"},
    {"0", 1810, 120, "100 101 206 405"},
    {"учения", 1625, 175, "101 201 202 203 206 501"},
    {"0", 1500, 75, "100 304 402"},
    {"авария", 1330, 150, "100 501 502 504 pstn:5550123"},
    {"конференция-1", 1140, 90, "102 601 603"},
    {"0", 545, 110, "100 201 301 401 701"},
    {"пожар-склад", 370, 190, "100 201 202 206 303 405 501"},
    {"0", 185, 60, "100 302 704"},
    {"конференция-1", 95, 85, "101 202 301"},
    {"0", 42, 70, "100 201 401"},
};

// Ten conversations, whose ids run from 1 in their own table, apart from the conferences' 1 to 12.
const RecordedConversation conversations[] = {
    {"201", "100", 2230, 35}, {"302", "101", 1990, 50},    {"100", "501", 1745, 25}, {"405", "100", 1440, 40},
    {"701", "102", 1200, 30}, {"100", "5550123", 800, 45}, {"603", "100", 480, 45},  {"100", "304", 300, 20},
    {"206", "101", 120, 55},  {"100", "702", 20, 30},
};

// The index counts from zero and the file name from one, so index 0 gives "conference-1.wav",
// which matches the record's id.
QString conferenceFile(int index)
{
    return QStringLiteral("conference-%1.wav").arg(index + 1);
}

QString conversationFile(int index)
{
    return QStringLiteral("conversation-%1.wav").arg(index + 1);
}

// The length of a WAV file of 16-bit samples: false, with the reason, when it is none.
bool readWav(const QString &path, qint64 *lengthMs, int *rate, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // The RIFF header is 12 bytes: "RIFF", a size that is not checked, then "WAVE" at offset 8.
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") {
        *error = path + QStringLiteral(": not a WAV file");
        return false;
    }
    // This stays 0 until a usable fmt chunk is read, so a data chunk that comes before fmt is
    // skipped rather than measured.
    quint32 bytesPerSecond = 0;
    while (!file.atEnd()) {
        // Each chunk starts with a 4-byte id and a little-endian 4-byte body size.
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            break;
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray format = file.read(size);
            // The fmt body has the format tag at offset 0 (it must be 1, plain PCM), the sample
            // rate at 4, the byte rate at 8 and the bits per sample at 14 (they must be 16).
            if (format.size() < 16 || qFromLittleEndian<quint16>(format.constData()) != 1 ||
                qFromLittleEndian<quint16>(format.constData() + 14) != 16)
                break;
            *rate = int(qFromLittleEndian<quint32>(format.constData() + 4));
            bytesPerSecond = qFromLittleEndian<quint32>(format.constData() + 8);
        } else if (chunk.startsWith("data") && bytesPerSecond > 0) {
            *lengthMs = qint64(size) * 1000 / bytesPerSecond;
            return true;
        } else if (!file.seek(file.pos() + size + (size & 1))) {
            break;
        }
    }
    *error = path + QStringLiteral(": not a WAV file of 16-bit samples");
    return false;
}

// Writes e.g. <start_time type="UNIX-epoch">1700000000</start_time>.
void writeTime(QXmlStreamWriter &xml, const QString &name, qint64 seconds)
{
    xml.writeStartElement(name);
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("UNIX-epoch"));
    xml.writeCharacters(QString::number(seconds));
    xml.writeEndElement();
}

// The call-detail record the server's conference module stores when a recorded conference ends.
QString callDetail(const SampleRecords::Record &r, const QStringList &names)
{
    // The member names come in by index, so `names` needs at least as many entries as r.members.
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("cdr"));
    xml.writeStartElement(QStringLiteral("conference"));
    xml.writeTextElement(QStringLiteral("name"), r.name);
    xml.writeTextElement(QStringLiteral("hostname"), QStringLiteral("sample"));
    xml.writeTextElement(QStringLiteral("rate"), QStringLiteral("8000"));
    xml.writeTextElement(QStringLiteral("interval"), QStringLiteral("20"));
    writeTime(xml, QStringLiteral("start_time"), r.start);
    writeTime(xml, QStringLiteral("end_time"), r.end);
    xml.writeStartElement(QStringLiteral("members"));
    // The recording node spans the whole conference and carries the file the server recorded to.
    xml.writeStartElement(QStringLiteral("member"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("recording_node"));
    xml.writeTextElement(QStringLiteral("record_path"), r.file);
    writeTime(xml, QStringLiteral("join_time"), r.start);
    writeTime(xml, QStringLiteral("leave_time"), r.end);
    xml.writeEndElement();
    const qint64 length = r.end - r.start;
    for (int k = 0; k < r.members.size(); ++k) {
        // Members join one after another and leave towards the end.
        const qint64 join = r.start + qMin<qint64>(5 * k, length / 3);
        const qint64 leave = qMax(join + 1, r.end - 4 * (k % 3));
        xml.writeStartElement(QStringLiteral("member"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("caller"));
        writeTime(xml, QStringLiteral("join_time"), join);
        writeTime(xml, QStringLiteral("leave_time"), leave);
        xml.writeStartElement(QStringLiteral("caller_profile"));
        xml.writeTextElement(QStringLiteral("username"), r.members.at(k));
        xml.writeTextElement(QStringLiteral("dialplan"), QStringLiteral("XML"));
        xml.writeTextElement(QStringLiteral("caller_id_name"), names.at(k));
        xml.writeTextElement(QStringLiteral("caller_id_number"), r.members.at(k));
        // Members dialled the conference by its name.
        xml.writeTextElement(QStringLiteral("destination_number"), r.name);
        xml.writeTextElement(QStringLiteral("context"), QStringLiteral("default"));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

} // namespace

// The lines come in the same order load() reads the files, conferences first, e.g.
// "conference-1.wav 140".
QStringList SampleRecords::soundFiles()
{
    QStringList lines;
    for (int i = 0; i < int(std::size(conferences)); ++i)
        lines << conferenceFile(i) + QLatin1Char(' ') + QString::number(conferences[i].seconds);
    for (int i = 0; i < int(std::size(conversations)); ++i)
        lines << conversationFile(i) + QLatin1Char(' ') + QString::number(conversations[i].seconds);
    return lines;
}

bool SampleRecords::load(const QString &folder, const QDateTime &now,
                         const QList<FreeSwitchNetwork::Subscriber> &directory, QString *error)
{
    // Both lists are cleared together so that they stay parallel. A failure partway leaves the
    // records added so far.
    list.clear();
    sounds.clear();
    const QDir dir(folder);
    const qint64 nowSeconds = now.toSecsSinceEpoch();
    // Takes the record by value, fills in its file and times, then appends it together with its
    // sound so index i matches in both lists. Example: minutesAgo 42 with a 70 s file gives start
    // = now − 2520 and end = now − 2450, since the length is cut to whole seconds.
    const auto add = [&](Record r, const QString &fileName, int minutesAgo) {
        Sound sound;
        r.file = dir.absoluteFilePath(fileName);
        if (!readWav(r.file, &sound.lengthMs, &sound.rate, error))
            return false;
        r.start = nowSeconds - 60 * minutesAgo;
        r.end = r.start + sound.lengthMs / 1000;
        list << r;
        sounds << sound;
        return true;
    };
    // A linear search by id. A number with no ':' that is not found comes back unchanged.
    const auto nameOf = [&](const QString &number) {
        for (const FreeSwitchNetwork::Subscriber &s : directory)
            if (s.id == number)
                return s.name;
        return number.section(QLatin1Char(':'), -1);
    };
    for (int i = 0; i < int(std::size(conferences)); ++i) {
        Record r;
        r.conference = true;
        r.id = quint64(i + 1);
        r.name = QString::fromUtf8(conferences[i].name);
        r.members = QString::fromUtf8(conferences[i].members).split(QLatin1Char(' '));
        if (!add(r, conferenceFile(i), conferences[i].minutesAgo))
            return false;
        QStringList names;
        // This reads list.last() rather than r, because add() set the file and the times only on
        // its own copy.
        for (const QString &number : qAsConst(list.last().members))
            names << nameOf(number);
        list.last().callDetail = callDetail(list.last(), names);
    }
    for (int i = 0; i < int(std::size(conversations)); ++i) {
        Record r;
        // Ids restart at 1 because conversations live in their own table.
        r.id = quint64(i + 1);
        r.caller = QString::fromUtf8(conversations[i].caller);
        r.callee = QString::fromUtf8(conversations[i].callee);
        r.name = r.caller + QStringLiteral(" - ") + r.callee;
        if (!add(r, conversationFile(i), conversations[i].minutesAgo))
            return false;
    }
    return true;
}

void SampleRecords::addSoundsTo(FreeSwitchNetwork &network) const
{
    // Relies on `list` and `sounds` being parallel. The length is narrowed from qint64 to int.
    for (int i = 0; i < list.size(); ++i)
        network.addSoundFile(list.at(i).file, int(sounds.at(i).lengthMs), sounds.at(i).rate);
}

bool SampleRecords::store(RecordsDatabase &database, QString *error) const
{
    // The first failure, opening included, stops the loop, and the reason is the database's last
    // error.
    bool ok = database.open() && database.createTables();
    for (auto r = list.cbegin(); ok && r != list.cend(); ++r) {
        ok = r->conference ? database.addConference(r->id, r->name, r->start, r->end, true, r->callDetail)
                           : database.addConversation(r->id, r->start, r->end, r->caller, r->callee, r->file);
    }
    if (!ok)
        *error = database.lastError();
    return ok;
}
