// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FlatListModel.h"
#include "RecordParticipantListModel.h"
#include "SQLConnection.h"

#include <QDateTime>
#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <optional>

class QThread;

// The recorded conferences and direct conversations of a time range, read from the database a page
// at a time, and the details (playback source, members) of the selected record.
class RecordListModel : public FlatListModel
{
    Q_OBJECT
public:
    enum Roles
    {
        StartTimeRole = 256,
        EndTimeRole = 257,
        IsConferenceRole = 258,
        RecordIdRole = 259,
        MoreRole = 260,
    };

    // What a query answers; it travels with the query and comes back with each row and its end.
    enum QueryContext
    {
        PageQuery = 0,
        ConferenceDetailsQuery = 1,
        ConversationDetailsQuery = 2
    };

    struct RecordItem
    {
        QString title;
        QDateTime start;
        QDateTime end;
        bool isConference = false;
        quint64 id = 0;
        bool more = false; // stands for the next page
    };

    explicit RecordListModel(QObject *parent = nullptr);
    ~RecordListModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void selectRecord(bool isConference, quint64 id);
    // No record selected: empties the member list; answers still on their way are dropped.
    void deselectRecord();
    void loadNextPage();
    RecordParticipantListModel *participantsModel() { return &participants; }

signals:
    void sqlConnect(QString host, QString user, QString password);
    void sqlQuery(QString query, int context);
    void recordingTime(QDateTime start, QDateTime end, QString file);
    void recordFilterDone();

public slots:
    void ApplyRecordFilter(int iFilteredConferences, QDateTime from, QDateTime to);
    void configChanged();
    void addLine(QStringList list, int context);
    void sqlError(QString text);
    void endOfQuery(int context);

private:
    // Queries run one at a time in the order asked, so the oldest entry is the query whose rows
    // are arriving; its generation tells whether a newer filter or selection has replaced it.
    struct PendingQuery
    {
        int context;
        quint64 generation;
    };

    int listSize() const override { return records.size(); }
    void insertDefaultItems(int row, int count) override;
    void eraseItems(int row, int count) override;
    void query(const QString &text, int context);
    bool isCurrent(int context) const;
    void addPageRow(const QStringList &list);
    void readConferenceDetails(const QStringList &list);
    void readConversationDetails(const QStringList &list);
    // Puts back the more-row that asking for the next page took away.
    void restoreMoreRow();

    QList<RecordItem> records;
    RecordParticipantListModel participants;
    quint64 selectedId = 0;
    bool selectedIsConference = false;
    SQLConnection sql;
    QThread *databaseThread = nullptr;
    QString pageQuery;
    quint32 pageOffset = 0;
    // The more-row while its page is on its way.
    std::optional<RecordItem> takenMoreRow;
    int pageSize = 20;
    QString primaryConferenceId;
    QString primaryConferenceLabel;
    QQueue<PendingQuery> pending;
    quint64 filterGeneration = 0;
    quint64 selectionGeneration = 0;
};
