// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignedInConsole.h"

#include "CallControl.h"
#include "ConferenceListModel.h"
#include "ConferenceParticipantsModel.h"
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchStandIn.h"
#include "Globals.h"
#include "UserListModel.h"
#include "VelmarDispatcher.h"
#include "XMLConfig.h"

void setConsoleDefaults(const QString &host, const QString &dispatcherId)
{
    serverHost = host;
    dispatcherUri = dispatcherId + QLatin1Char('@') + host;
    config.PrimaryConferenceId = QStringLiteral("0");
    config.PrimaryConferenceDisplayName = QStringLiteral("Основная");
    config.TelephoneGateway = QStringLiteral("pstn");
    config.DisplayFailedCalls = 0;
    config.DisplayDisconnected = 0;
}

SignedInConsole::SignedInConsole(const QString &dispatcherId)
{
    // The defaults are in place before the long-lived objects are made.
    setConsoleDefaults(QStringLiteral("127.0.0.1"), dispatcherId);
    modelsWired = VelmarDispatcher::createLongLivedObjects();
    // These pointers are copied from the process-wide objects and are not owned here. The
    // destructor frees them through deleteLongLivedObjects().
    link = esl;
    users = userModel;
    conferences = conferenceModel;
}

SignedInConsole::~SignedInConsole()
{
    VelmarDispatcher::deleteLongLivedObjects();
}

void SignedInConsole::signIn(const FreeSwitchStandIn &server)
{
    link->connectToServer(QStringLiteral("127.0.0.1"), server.port(), server.password());
}

QString SignedInConsole::originate(const QString &conference, const QString &number, const QString &callUuid)
{
    ReplyRecorder replies;
    // A single background originate: the subscriber's user leg under `callUuid`, plus a delayed
    // loopback leg under the alarm leg id derived from `callUuid`. The conference name serves as
    // the caller id name and number and as the loopback destination.
    link->sendRequest(QStringLiteral("bgapi originate {originate_timeout=30,origination_caller_id_name='%1',"
                                     "origination_caller_id_number=%1}[origination_uuid=%2]user/%3@%4,"
                                     "[leg_delay_start=15,origination_uuid=%5]loopback/%3@%4/alarm %1 XML "
                                     "conference\n\n")
                          .arg(conference, callUuid, number, serverHost, CallControl::alarmLegUuid(callUuid)),
                      &replies, "reply", QVariant());
    // Waits up to 10 s for the first reply and gives an empty string if none came.
    if (!waitUntil([&] { return !replies.replies.isEmpty(); }, 10000))
        return QString();
    const QString reply = replies.texts().first();
    // "+OK Job-UUID: " is 14 characters, so mid(14) leaves the job id. Any other reply is returned
    // whole, so the test sees its text.
    return reply.startsWith(QLatin1String("+OK Job-UUID: ")) ? reply.mid(14).trimmed() : reply;
}

void SignedInConsole::announce(const QString &conference, const QString &presence, const QString &callUuid,
                               const QString &jobUuid)
{
    ReplyRecorder replies;
    link->sendRequest(
        QStringLiteral("sendevent\nEvent-Name: CUSTOM\nEvent-Subclass: conference::maintenance\n"
                       "Conference-Name: %1\nAction: add-member\nChannel-Presence-ID: %2\n"
                       "Member-ID: virtual\nMember-Type: member\nChannel-Call-UUID: %3\n"
                       "Member-Job-UUID: %4\n\n")
            .arg(conference, presence, callUuid, jobUuid),
        &replies, "reply", QVariant());
    // The outcome is not checked: this returns on the first reply or after 10 s.
    waitUntil([&] { return !replies.replies.isEmpty(); }, 10000);
}

// Reads only two levels: top rows and the children of rows that have them.
QStringList userTreeText(const QAbstractItemModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex top = model.index(row, 0);
        if (!model.hasChildren(top)) {
            // A row without children prints its address instead of its display text.
            out << QStringLiteral("* ") + top.data(UserListModel::UriRole).toString();
            continue;
        }
        QStringList members;
        for (int i = 0; i < model.rowCount(top); ++i)
            members << model.index(i, 0, top).data(UserListModel::UriRole).toString();
        out << top.data().toString() + QStringLiteral(": ") + members.join(QLatin1Char(','));
    }
    return out;
}

QStringList conferenceText(const ConferenceListModel &model, const QString &host)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex c = model.index(row, 0);
        // E.g. an active conference without non-privileged members starts "name|A|", with its
        // members appended after the last bar.
        QString line = c.data(ConferenceListModel::ConferenceNameRole).toString() +
                       (c.data(ConferenceListModel::ActiveRole).toBool() ? "|A" : "|I") +
                       (c.data(ConferenceListModel::HasNonPrivilegedRole).toBool() ? "|N" : "") + "|";
        const auto members = model.participantsModelAt(row);
        QStringList ms;
        for (int i = 0; i < members->rowCount(); ++i)
            ms << memberText(members->index(i, 0), host);
        out << line + ms.join(',');
    }
    return out;
}

QString memberText(const QModelIndex &m, const QString &host)
{
    // remove() drops every "@host" in the address, not just a trailing one.
    QString text = m.data(ConferenceParticipantsModel::MemberIdRole).toString() + "=" +
                   m.data(ConferenceParticipantsModel::UriRole).toString().remove("@" + host) + "/" +
                   QString::number(m.data(ConferenceParticipantsModel::StateRole).toInt());
    if (!m.data(ConferenceParticipantsModel::CanSpeakRole).toBool())
        text += "m";
    if (m.data(ConferenceParticipantsModel::TalkingRole).toBool())
        text += "t";
    if (m.data(ConferenceParticipantsModel::PstnRole).toBool())
        text += "p";
    if (m.data(ConferenceParticipantsModel::PrivilegedRole).toBool())
        text += "*";
    return text;
}
