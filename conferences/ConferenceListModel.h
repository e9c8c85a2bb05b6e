// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EventSocketClient.h"
#include "FlatListModel.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <set>

class ConferenceParticipantsModel;
class QDomElement;

// The server's conferences (and those the dispatcher made in the console), one row each; every row
// owns its member model. The primary conference is always present.
class ConferenceListModel : public FlatListModel
{
    Q_OBJECT
public:
    enum Roles
    {
        NumParticipantsRole = Qt::UserRole,
        ConferenceNameRole,
        ActiveRole,
        HasNonPrivilegedRole
    };

    // What is known about the background job of one call the console placed.
    class JobResult
    {
    public:
        JobResult() = default;
        JobResult(const QString &conference, const QString &uri, const QString &error);

        QString conference;
        QString uri;
        QString error;
        qint64 created = 0;

        // Seconds since the epoch; replaceable so tests can move time.
        static qint64 (*clock)();
    };

    struct ConferenceItem
    {
        ConferenceItem();
        void setName(const QString &value);
        void setActive(bool value);

        QString name;
        bool active = false;
        bool hasNonPrivileged = false;
        QSharedPointer<ConferenceParticipantsModel> memberModel;
    };

    explicit ConferenceListModel(QObject *parent = nullptr);
    ~ConferenceListModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QSharedPointer<ConferenceParticipantsModel> participantsModelAt(int row) const;
    QSharedPointer<ConferenceParticipantsModel> getParticipantsModel(const QString &name) const;
    // The row whose member model this is; -1 when no row holds it (any more).
    int rowHolding(const ConferenceParticipantsModel *members) const;
    bool isUserInConference(const QString &conference, const QString &uri) const;
    QString memberIdOf(const QString &conference, const QString &uri) const;
    bool hasNonPrivilegedParticipants(const QString &conference) const;
    QString currentDispatcherConference() const;
    bool isDispatcherInConference(const QString &name) const;
    bool isDispatcherInAnyConference() const;
    int createConference();
    QString primaryConference() const { return primaryConferenceId; }
    // How the list shows a conference of this name: the primary one under its display name.
    QString conferenceDisplayName(const QString &name) const;
    const QMap<QString, JobResult> &jobResultMap() const { return jobResults; }

    // Request text of the conference list, built here only.
    static QString conferenceListRequest();
    // The dispatcher-facing reason of a failed call, from the server's job result body.
    static QString failureText(const QString &body);

public slots:
    void configChanged();
    void eslConnected();
    void conferenceListReceived(QString res, QVariant ctx);
    void conferenceEvent(const EventSocketClient::Event &event);
    void backgroundJob(const EventSocketClient::Event &event);

signals:
    void callToConference(QString confName, QString uri);
    void dispatcherEnteredConference(QString conference);
    void dispatcherLeftConference(QString conference);
    void dispatcherCallError(QString conference, QString error);
    void userEnteredConference(QString conference, QString uri);
    void userLeftConference(QString conference, QString uri);
    // The server answered the conference list: the rows are as it lists them (or, when it refused
    // the list, as they were).
    void conferenceListReloaded();

protected:
    // Every request leaves through here (a seam for tests); the reply reaches the named slot.
    virtual void sendRequest(const QString &text, const char *replySlot, const QVariant &context);
    int listSize() const override { return conferenceRows.size(); }
    void insertDefaultItems(int row, int count) override;
    void eraseItems(int row, int count) override;

private:
    // The rows and members as the server's list shows them; a text that is no list changes nothing.
    void applyConferenceList(const QString &res);
    int rowOf(const QString &name) const;
    static std::set<QString> inConferenceIds(const ConferenceParticipantsModel &model);
    void readListedMember(const QDomElement &member, const QString &conference,
                          const QSharedPointer<ConferenceParticipantsModel> &model,
                          std::set<QString> &inConference);
    void dropGoneMember(const QString &memberId, const QString &conference,
                        const QSharedPointer<ConferenceParticipantsModel> &model);
    void enterDispatcher(const QString &conference);
    void addMember(const EventSocketClient::Event &event, const QString &conference);
    void delMember(const EventSocketClient::Event &event, const QString &conference);
    void setMemberFlags(const EventSocketClient::Event &event, const QString &conference,
                        const QMap<int, QVariant> &values);
    void scheduleRemoval(int seconds, const QSharedPointer<ConferenceParticipantsModel> &model,
                         const QModelIndex &row);

    QList<ConferenceItem> conferenceRows;
    std::set<QString> dispatcherConferences;
    QMap<QString, JobResult> jobResults;
    QString primaryConferenceId;
    QString primaryConferenceDisplayName;
};
