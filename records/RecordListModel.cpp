// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordListModel.h"

#include "Globals.h"
#include "MessageBoxes.h"
#include "XMLConfig.h"

#include <QDebug>
#include <QDomDocument>
#include <QThread>

#include <limits>

namespace {

// %1 and %2 are the filter's bounds in seconds. A record counts when it ends at or after the start
// bound and starts at or before the end bound, so records that only overlap the range are
// included. %3 is the row limit and %4 the offset. Both record kinds are merged and ordered by
// start.
const char *const allRecordsQuery =
    "(SELECT 1 AS type, id, UNIX_TIMESTAMP(startrecord) AS start, UNIX_TIMESTAMP(endtime), conference AS "
    "text "
    "FROM cdr WHERE UNIX_TIMESTAMP(endtime) >= %1 AND UNIX_TIMESTAMP(startrecord) <= %2 AND has_record=1) "
    "UNION (SELECT 0 AS type, id, UNIX_TIMESTAMP(starttime) AS start, UNIX_TIMESTAMP(endtime), "
    "CONCAT(caller, ' - ', callee) AS text FROM recordings WHERE UNIX_TIMESTAMP(endtime) >= %1 AND "
    "UNIX_TIMESTAMP(starttime) <= %2) ORDER BY start LIMIT %3 OFFSET %4";
const char *const conferenceRecordsQuery =
    "SELECT 1, id, UNIX_TIMESTAMP(startrecord), UNIX_TIMESTAMP(endtime), conference FROM cdr WHERE "
    "UNIX_TIMESTAMP(endtime) >= %1 AND UNIX_TIMESTAMP(startrecord) <= %2 AND has_record=1 ORDER BY "
    "startrecord "
    "LIMIT %3 OFFSET %4";
const char *const conversationRecordsQuery =
    "SELECT 0, id, UNIX_TIMESTAMP(starttime), UNIX_TIMESTAMP(endtime), CONCAT(caller, ' - ', callee) FROM "
    "recordings WHERE UNIX_TIMESTAMP(endtime) >= %1 AND UNIX_TIMESTAMP(starttime) <= %2 ORDER BY starttime "
    "LIMIT %3 OFFSET %4";

// The largest seconds count whose product with 1000 still fits qint64.
constexpr qint64 maxSeconds = std::numeric_limits<qint64>::max() / 1000;

// Seconds since the epoch; a count too large for milliseconds gives an unset time, not a wrapped one.
QDateTime fromSeconds(qint64 seconds)
{
    // The guard covers both signs, so a large negative count gives an unset time too.
    if (seconds > maxSeconds || seconds < -maxSeconds)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000);
}

QDateTime fromUnsignedSeconds(const QString &text)
{
    const quint64 seconds = text.toULongLong(); // not a number: 0
    // Large unsigned counts are rejected before the cast to qint64, so they cannot turn negative.
    return seconds > quint64(maxSeconds) ? QDateTime() : fromSeconds(qint64(seconds));
}

// The bound as the query compares it: whole seconds, never wrapping below 1970 or after 2106.
QString boundSeconds(const QDateTime &time)
{
    const qint64 seconds = time.toSecsSinceEpoch();
    // The bound is clamped to 0..4294967295, so a time before 1970 compares as 0.
    return QString::number(qBound<qint64>(0, seconds, std::numeric_limits<quint32>::max()));
}

// A time element of a call-detail record counts only with type="UNIX-epoch".
QDateTime epochTime(const QDomElement &element)
{
    // A missing element, a missing attribute or any other type gives an unset time, and
    // readConferenceDetails then leaves that participant time unset.
    if (element.isNull() || !element.hasAttribute(QStringLiteral("type")) ||
        element.attribute(QStringLiteral("type")) != QLatin1String("UNIX-epoch"))
        return QDateTime();
    return fromSeconds(element.text().toLongLong()); // not a number: 0
}

// What the primary conference is called in the list: its display name, or its id without one.
QString configuredPrimaryLabel()
{
    return config.PrimaryConferenceDisplayName.isEmpty() ? config.PrimaryConferenceId
                                                         : config.PrimaryConferenceDisplayName;
}

} // namespace

RecordListModel::RecordListModel(QObject *parent) : FlatListModel(parent)
{
    primaryConferenceId = config.PrimaryConferenceId;
    primaryConferenceLabel = configuredPrimaryLabel();

    // The thread is the model's child and the connection object lives on it. The connections cross
    // threads, so queries run on the database thread and their rows come back on the model's
    // thread.
    databaseThread = new QThread(this);
    sql.moveToThread(databaseThread);
    connect(this, &RecordListModel::sqlConnect, &sql, &SQLConnection::connect);
    connect(this, &RecordListModel::sqlQuery, &sql, &SQLConnection::exec);
    connect(&sql, &SQLConnection::addLine, this, &RecordListModel::addLine);
    connect(&sql, &SQLConnection::error, this, &RecordListModel::sqlError);
    connect(&sql, &SQLConnection::endOfQuery, this, &RecordListModel::endOfQuery);
    databaseThread->start(QThread::InheritPriority);

    // The thread is started before the emit, so the connect request is queued and handled on the
    // database thread.
    emit sqlConnect(config.LoginHost, config.LoginUser, config.LoginPassword);
}

RecordListModel::~RecordListModel()
{
    // The thread has finished before `sql`, a member, is destroyed with the model.
    databaseThread->quit();
    databaseThread->wait();
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!isRow(index))
        return QVariant();
    const RecordItem &r = records.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Only a conference whose title equals the configured primary id shows the label;
        // conversation titles are shown as stored.
        return r.isConference && r.title == primaryConferenceId ? primaryConferenceLabel : r.title;
    case StartTimeRole:
        return r.start;
    case EndTimeRole:
        return r.end;
    case IsConferenceRole:
        return r.isConference;
    case RecordIdRole:
        return QVariant::fromValue<quint64>(r.id);
    case MoreRole:
        return r.more;
    default:
        return QVariant();
    }
}

bool RecordListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isRow(index))
        return false;
    RecordItem &r = records[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        r.title = value.toString();
        break;
    case StartTimeRole:
        r.start = value.toDateTime();
        break;
    case EndTimeRole:
        r.end = value.toDateTime();
        break;
    case IsConferenceRole:
        r.isConference = value.toBool();
        break;
    case RecordIdRole:
        r.id = value.toULongLong();
        break;
    case MoreRole:
        r.more = value.toBool();
        break;
    default:
        return false;
    }
    // Views are told only about the role that changed.
    emit dataChanged(index, index, {role});
    return true;
}

void RecordListModel::insertDefaultItems(int row, int count)
{
    // Each empty item goes in at the same row, so count items end up starting at `row`.
    for (int i = 0; i < count; ++i)
        records.insert(row, RecordItem());
}

void RecordListModel::eraseItems(int row, int count)
{
    // The caller keeps row + count within the list.
    records.erase(records.begin() + row, records.begin() + row + count);
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex &index) const
{
    if (!isRow(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    // The more-row is enabled, so it can be clicked, but it cannot be selected.
    if (!records.at(index.row()).more)
        f |= Qt::ItemIsSelectable;
    return f;
}

void RecordListModel::query(const QString &text, int context)
{
    // Each query is queued with the generation of its kind at the time it is sent. isCurrent and
    // endOfQuery read the head of this queue, so replies are matched to queries in the order they
    // were sent.
    pending.enqueue({context, context == PageQuery ? filterGeneration : selectionGeneration});
    emit sqlQuery(text, context);
}

bool RecordListModel::isCurrent(int context) const
{
    if (pending.isEmpty())
        return true; // not one of ours in flight: nothing newer to prefer
    const PendingQuery &q = pending.head();
    if (q.context != context)
        return false;
    // A page reply is current only if no new filter was applied after it was sent.
    if (context == PageQuery)
        return q.generation == filterGeneration;
    // A details reply is current only if the selection has not changed since it was sent and its
    // kind matches the selected record's kind.
    return q.generation == selectionGeneration && (context == ConferenceDetailsQuery) == selectedIsConference;
}

void RecordListModel::ApplyRecordFilter(int iFilteredConferences, QDateTime from, QDateTime to)
{
    const char *text = nullptr;
    // 0 means all records, 1 conferences only and 2 conversations only. Any other value leaves the
    // list and the current filter untouched.
    switch (iFilteredConferences) {
    case 0:
        text = allRecordsQuery;
        break;
    case 1:
        text = conferenceRecordsQuery;
        break;
    case 2:
        text = conversationRecordsQuery;
        break;
    default:
        return;
    }
    ++filterGeneration; // rows of earlier page queries still on their way are ignored from now on
    removeRows(0, records.size());
    // Only %1 to %3 are filled in here, and %4 stays as a placeholder. loadNextPage's arg() fills
    // it, since it is then the lowest placeholder left. The limit is pageSize + 1: the extra row
    // shows whether more records follow.
    pageQuery = QString::fromLatin1(text)
                    .arg(boundSeconds(from))
                    .arg(boundSeconds(to))
                    .arg(QString::number(pageSize + 1));
    loadNextPage();
}

void RecordListModel::loadNextPage()
{
    if (pageQuery.isEmpty())
        return; // no filter yet
    // The more-row is the extra record of the previous page, so the offset is stepped back to
    // fetch it again as an ordinary row. With pageSize 50, a first page holds 51 rows; the offset
    // becomes 50, and the new page starts with that same record.
    pageOffset = quint32(records.size());
    takenMoreRow.reset();
    if (!records.isEmpty() && records.last().more) {
        --pageOffset;
        // A copy of the row is kept so that restoreMoreRow can put it back if the page never
        // arrives.
        takenMoreRow = records.last();
        removeRows(records.size() - 1, 1);
    }
    query(pageQuery.arg(pageOffset), PageQuery);
}

void RecordListModel::restoreMoreRow()
{
    // Only while nothing of the page has arrived (a failed query brings no rows).
    if (!takenMoreRow || records.size() != int(pageOffset))
        return;
    const int row = records.size();
    beginInsertRows(QModelIndex(), row, row);
    records.append(*takenMoreRow);
    endInsertRows();
    takenMoreRow.reset();
}

void RecordListModel::selectRecord(bool isConference, quint64 id)
{
    // The old participants are cleared before the new details query is sent.
    participants.removeRows(0, participants.rowCount());
    selectedId = id;
    selectedIsConference = isConference;
    // Raising the generation makes details of any earlier selection that arrive later stale.
    ++selectionGeneration;
    if (isConference)
        query(QStringLiteral("SELECT id,xml FROM cdr WHERE id=%1").arg(id), ConferenceDetailsQuery);
    else
        query(QStringLiteral(
                  "SELECT id,UNIX_TIMESTAMP(starttime),UNIX_TIMESTAMP(endtime),filename FROM recordings "
                  "WHERE id=%1")
                  .arg(id),
              ConversationDetailsQuery);
}

void RecordListModel::deselectRecord()
{
    participants.removeRows(0, participants.rowCount());
    selectedId = 0;
    // With the id reset and the generation raised, details of the old selection that are still in
    // flight are dropped.
    ++selectionGeneration;
}

void RecordListModel::configChanged()
{
    const QString id = config.PrimaryConferenceId;
    const QString label = configuredPrimaryLabel();
    // If neither the id nor the label changed, views are not repainted.
    if (id == primaryConferenceId && label == primaryConferenceLabel)
        return;
    if (primaryConferenceLabel.isEmpty() && label.isEmpty())
        return;
    primaryConferenceId = id;
    primaryConferenceLabel = label;
    // Any row may be the primary conference, so every title is repainted.
    if (!records.isEmpty())
        emit dataChanged(index(0, 0), index(records.size() - 1, 0), {Qt::DisplayRole});
}

void RecordListModel::addLine(QStringList list, int context)
{
    switch (context) {
    case PageQuery:
        // Short rows are logged and dropped before the currency check, whatever query sent them.
        if (list.size() < 5) {
            qCritical() << "RecordListModel::addLine(0): sql result row less than 5 columns:" << list.size();
            return;
        }
        if (isCurrent(context))
            addPageRow(list);
        return;
    case ConferenceDetailsQuery:
        if (list.size() < 2) {
            qCritical() << "RecordListModel::addLine(1): sql result row less than 2 columns:" << list.size();
            return;
        }
        // The row must also carry the selected id, so a reply for a different record is ignored.
        if (isCurrent(context) && list.at(0).toULongLong() == selectedId)
            readConferenceDetails(list);
        return;
    case ConversationDetailsQuery:
        if (list.size() < 4) {
            qCritical() << "RecordListModel::addLine(2): sql result row less than 4 columns:" << list.size();
            return;
        }
        if (isCurrent(context) && list.at(0).toULongLong() == selectedId)
            readConversationDetails(list);
        return;
    default:
        return;
    }
}

void RecordListModel::addPageRow(const QStringList &list)
{
    // k is this row's place within the page being loaded. Rows past pageSize are dropped, and the
    // row at k == pageSize (the extra row the limit allows) becomes the more-row. With pageSize 50
    // and offset 50, rows at k 0..49 are ordinary and the row at k 50 is the more-row.
    const qint64 k = qint64(records.size()) - qint64(pageOffset);
    if (k > pageSize)
        return;
    const int row = records.size();
    if (!insertRows(row, 1)) {
        qCritical() << "RecordListModel::addLine(): cannot insert line to record list";
        return;
    }
    const QModelIndex i = index(row, 0);
    // The columns are 0 type, 1 id, 2 start, 3 end and 4 title, in the order both page queries
    // select them.
    setData(i, list.at(4), Qt::DisplayRole);
    setData(i, fromUnsignedSeconds(list.at(2)), StartTimeRole);
    setData(i, fromUnsignedSeconds(list.at(3)), EndTimeRole);
    // Any nonzero type marks a conference.
    setData(i, list.at(0).toUInt() != 0, IsConferenceRole);
    setData(i, QVariant::fromValue<quint64>(list.at(1).toULongLong()), RecordIdRole);
    if (k == pageSize)
        setData(i, true, MoreRole);
}

void RecordListModel::readConferenceDetails(const QStringList &list)
{
    const QString &record = list.at(0);
    QDomDocument document;
    QString message;
    int line = 0, column = 0;
    // Namespace processing is off. A parse failure goes through sqlError, which shows the message;
    // the head query is then a details one, so no more-row is restored.
    if (!document.setContent(list.at(1), false, &message, &line, &column)) {
        qWarning().noquote() << "cannot parse conference list:" << message << "at line" << line << "column"
                             << column;
        sqlError(QStringLiteral("Ошибка парсинга CDR для записи %1: XML error '%2' at line %3 column %4")
                     .arg(record, message, QString::number(line), QString::number(column)));
        return;
    }
    const QDomElement cdr = document.documentElement();
    if (cdr.isNull() || cdr.tagName() != QLatin1String("cdr")) {
        qWarning() << "no 'cdr' element in XML cdr data";
        sqlError(QStringLiteral("Ошибка парсинга CDR для записи %1: отсутствует элемент 'cdr'").arg(record));
        return;
    }
    const QDomElement conference = cdr.firstChildElement(QStringLiteral("conference"));
    if (conference.isNull()) {
        qWarning() << "no 'conference' element in 'cdr' element";
        sqlError(QStringLiteral(
                     "Ошибка парсинга CDR для записи %1: отсутствует элемент 'conference' в элементе 'cdr'")
                     .arg(record));
        return;
    }
    const QDomElement members = conference.firstChildElement(QStringLiteral("members"));
    if (members.isNull()) {
        qWarning() << "no 'members' element in 'conference' element at line" << conference.lineNumber();
        sqlError(
            QStringLiteral(
                "Ошибка парсинга CDR для записи %1: отсутствует элемент 'members' в элементе 'conference'")
                .arg(record));
        return;
    }

    // Only `member` children are visited, and other elements are skipped.
    for (QDomElement member = members.firstChildElement(QStringLiteral("member")); !member.isNull();
         member = member.nextSiblingElement(QStringLiteral("member"))) {
        if (!member.hasAttribute(QStringLiteral("type"))) {
            qWarning() << "'member' element doesn't have 'type' attribute at line" << member.lineNumber();
            continue;
        }
        const QString type = member.attribute(QStringLiteral("type"));
        // Only recording_node and caller members are used, and any other type is passed over.
        if (type == QLatin1String("recording_node")) {
            const QDateTime start = epochTime(member.firstChildElement(QStringLiteral("join_time")));
            const QDateTime end = epochTime(member.firstChildElement(QStringLiteral("leave_time")));
            const QDomElement path = member.firstChildElement(QStringLiteral("record_path"));
            // A signal is sent for each recording node, and a missing record_path gives an empty
            // path.
            emit recordingTime(start, end, path.isNull() ? QString() : path.text());
        } else if (type == QLatin1String("caller")) {
            const QDomElement profile = member.firstChildElement(QStringLiteral("caller_profile"));
            if (profile.isNull()) {
                qWarning() << "no 'caller_profile' element in 'member' element at line"
                           << member.lineNumber();
                continue;
            }
            const QDomElement number = profile.firstChildElement(QStringLiteral("caller_id_number"));
            if (number.isNull()) {
                qWarning() << "no 'caller_id_number' element in 'caller_profile' element at line"
                           << profile.lineNumber();
                continue;
            }
            const QDateTime joined = epochTime(member.firstChildElement(QStringLiteral("join_time")));
            const QDateTime left = epochTime(member.firstChildElement(QStringLiteral("leave_time")));
            // The participant is appended at the end of the list.
            const int row = participants.rowCount();
            if (!participants.insertRows(row, 1)) {
                qCritical() << "RecordListModel::addLine(): cannot insert partciipant to participantList";
                continue;
            }
            const QModelIndex i = participants.index(row, 0);
            participants.setData(i, number.text(), Qt::DisplayRole);
            // An unset time is not stored, so that role keeps the participant's default.
            if (joined.isValid())
                participants.setData(i, joined, RecordParticipantListModel::JoinTimeRole);
            if (left.isValid())
                participants.setData(i, left, RecordParticipantListModel::LeaveTimeRole);
        }
    }
}

void RecordListModel::readConversationDetails(const QStringList &list)
{
    // The columns are 1 start, 2 end and 3 file name, as selected by the conversation details
    // query.
    emit recordingTime(fromUnsignedSeconds(list.at(1)), fromUnsignedSeconds(list.at(2)), list.at(3));
}

void RecordListModel::sqlError(QString text)
{
    // A next page that did not come (the server went away) leaves the list as it was, with the
    // more-row to ask for it again.
    if (!pending.isEmpty() && pending.head().context == PageQuery && isCurrent(PageQuery))
        restoreMoreRow();
    // The message is shown for every error, whether or not a row was restored.
    MessageBoxes::message(text);
}

void RecordListModel::endOfQuery(int context)
{
    // isCurrent reads the head of the queue, so it is evaluated before the dequeue.
    const bool current = isCurrent(context);
    if (!pending.isEmpty())
        pending.dequeue();
    // Only a current page query reports that the filter is done; stale queries end without a
    // signal.
    if (context == PageQuery && current)
        emit recordFilterDone();
}
