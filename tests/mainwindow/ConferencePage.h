// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's conference page as the dispatcher uses it, over the stand-in server: the real
// window (WindowFixture), the conference list and its members as the console sees them, and the
// commands the console sent, in full or in short.
#pragma once

#include "ConferenceListModel.h"
#include "ConferenceListView.h"
#include "ConferenceParticipantsModel.h"
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchNetwork.h"
#include "MainWindow.h"
#include "WindowFixture.h"

#include <QRegularExpression>

class ConferencePage : public WindowFixture
{
public:
    using Members = ConferenceParticipantsModel;
    using WindowFixture::WindowFixture;

    static QString uri(const QString &id) { return id + QStringLiteral("@127.0.0.1"); }

    // Signs in with these subscribers in the directory ("id|name|groups|registered|role"), starts the
    // conferences "0" (the primary one) and "5001", and opens the window once the console shows them.
    bool open(const QStringList &subscribers)
    {
        network.addSubscribers(subscribers);
        if (!signIn())
            return false;
        network.createConference(QStringLiteral("0"));
        network.createConference(QStringLiteral("5001"));
        if (!waitUntil([this] { return conference("5001").data(ConferenceListModel::ActiveRole).toBool(); }))
            return false;
        openWindow();
        return window->wiringFailures().isEmpty();
    }

    // The conference's row in the console's list, or an invalid index.
    QModelIndex conference(const QString &name) const
    {
        const QModelIndexList rows = console.conferences->match(console.conferences->index(0, 0),
                                                                ConferenceListModel::ConferenceNameRole, name,
                                                                1, Qt::MatchExactly | Qt::MatchCaseSensitive);
        return rows.value(0);
    }
    // Selects the conference in the conference list, as a click does.
    void select(const QString &name)
    {
        find<ConferenceListView>(QStringLiteral("conferenceView"))->setCurrentIndex(conference(name));
    }
    QSharedPointer<Members> members(const QString &conference) const
    {
        const QModelIndex row = this->conference(conference);
        return row.isValid() ? console.conferences->participantsModelAt(row.row()) : nullptr;
    }
    // The first member row of the address, in any state.
    QModelIndex member(const QString &conference, const QString &address) const
    {
        const auto model = members(conference);
        return model ? model->findMember(address, [](int) { return true; }) : QModelIndex();
    }
    int state(const QString &conference, const QString &address) const
    {
        const QModelIndex row = member(conference, address);
        return row.isValid() ? row.data(Members::StateRole).toInt() : -1;
    }
    // The states of the conference's rows, top to bottom, as "<address without the domain>/<state>".
    QStringList rows(const QString &conference) const
    {
        QStringList out;
        const auto model = members(conference);
        for (int i = 0; model && i < model->rowCount(); ++i)
            out << model->index(i, 0).data(Members::UriRole).toString().remove(QStringLiteral("@127.0.0.1")) +
                       '/' + model->index(i, 0).data(Members::StateRole).toString();
        return out;
    }

    int wireSize() const { return server.receivedCommands().size(); }
    // The commands the console sent from `from` on, without the client's keep-alive.
    QStringList wire(int from) const
    {
        QStringList out;
        for (const QByteArray &command : server.receivedCommands().mid(from))
            if (command != "api version\n\n")
                out << QString::fromUtf8(command);
        return out;
    }
    // The same in short: "create_uuid", "originate <number> -> <conference>" (a number through the
    // gateway as "<gateway>:<number>"), "announce <presence> -> <conference>", and the others as
    // their first line without "api ".
    QStringList commands(int from) const
    {
        QStringList out;
        for (const QString &command : wire(from)) {
            const QString first = command.section(QLatin1Char('\n'), 0, 0);
            FreeSwitchNetwork::Call call;
            if (first.startsWith(QLatin1String("bgapi originate ")) &&
                FreeSwitchNetwork::parseOriginate(first.mid(16), &call)) {
                out << QStringLiteral("originate %1 -> %2").arg(call.number, call.conference);
            } else if (first == QLatin1String("sendevent")) {
                const auto header = [&](const QString &name) {
                    const QRegularExpression line(QLatin1Char('^') + name + QStringLiteral(": (.*)$"),
                                                  QRegularExpression::MultilineOption);
                    return line.match(command).captured(1);
                };
                out << QStringLiteral("announce %1 -> %2")
                           .arg(header(QStringLiteral("Channel-Presence-ID")),
                                header(QStringLiteral("Conference-Name")));
            } else {
                out << QString(first).remove(QRegularExpression(QStringLiteral("^api ")));
            }
        }
        return out;
    }
    // The server reloads its configuration (RELOADXML): waits until the console has asked for the
    // conference list again and handled its reply.
    bool reload()
    {
        const auto lists = [this] {
            int n = 0;
            for (const QByteArray &command : server.receivedCommands())
                n += command.startsWith("api conference xml_list");
            return n;
        };
        const int before = lists();
        network.reloadXml();
        return waitUntil([&] { return lists() > before; }) && settle();
    }
    // Waits until every request the console made so far has reached the server and been answered.
    bool settle()
    {
        ReplyRecorder later;
        console.link->sendRequest(QStringLiteral("api version\n\n"), &later, "reply", QVariant());
        return waitUntil([&] { return !later.replies.isEmpty(); });
    }
};
