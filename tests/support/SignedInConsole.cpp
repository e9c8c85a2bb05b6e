// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignedInConsole.h"

#include "ConferenceListModel.h"
#include "ConferenceParticipantsModel.h"
#include "ESL2.h"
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
    setConsoleDefaults(QStringLiteral("127.0.0.1"), dispatcherId);
    modelsWired = VelmarDispatcher::createLongLivedObjects();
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

QStringList userTreeText(const QAbstractItemModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex top = model.index(row, 0);
        if (!model.hasChildren(top)) {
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
        QString line = c.data(ConferenceListModel::ConferenceNameRole).toString() +
                       (c.data(ConferenceListModel::ActiveRole).toBool() ? "|A" : "|I") +
                       (c.data(ConferenceListModel::HasNonPrivilegedRole).toBool() ? "|N" : "") + "|";
        const auto members = model.participantsModelAt(row);
        QStringList ms;
        for (int i = 0; i < members->rowCount(); ++i) {
            const QModelIndex m = members->index(i, 0);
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
            ms << text;
        }
        out << line + ms.join(',');
    }
    return out;
}
