// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class ConferenceListModel;
class EventSocketClient;
class FreeSwitchStandIn;
class QAbstractItemModel;
class QModelIndex;
class UserListModel;

// The console's event-socket client and its two live models, made and wired as the entry point does
// (the process-wide objects included), signed in to a stand-in server over a real socket.
class SignedInConsole
{
public:
    // The dispatcher is `dispatcherId`@127.0.0.1; the primary conference is "0".
    explicit SignedInConsole(const QString &dispatcherId = QStringLiteral("100"));
    ~SignedInConsole();
    SignedInConsole(const SignedInConsole &) = delete;
    SignedInConsole &operator=(const SignedInConsole &) = delete;

    void signIn(const FreeSwitchStandIn &server);
    bool wired() const { return modelsWired; }

    // The rest of the console's call chain after "api create_uuid", each request waiting for its reply:
    // the background originate of `number` (a subscriber id) into `conference` under `callUuid`,
    // which gives the job identifier, and the announcement of the placeholder member.
    QString originate(const QString &conference, const QString &number, const QString &callUuid);
    void announce(const QString &conference, const QString &presence, const QString &callUuid,
                  const QString &jobUuid);

    EventSocketClient *link;
    UserListModel *users;
    ConferenceListModel *conferences;

private:
    bool modelsWired = false;
};

// The process-wide addresses and settings every test console starts from: the dispatcher is
// `dispatcherId`@`host`, the primary conference "0" shown as "Основная", the gateway "pstn", and failed
// or departed members kept.
void setConsoleDefaults(const QString &host, const QString &dispatcherId);

// The subscriber tree as text: "* <address>" for a top-level subscriber (the own entry),
// "<group>: <address>,..." for a group.
QStringList userTreeText(const QAbstractItemModel &model);

// The conferences as text: "<name>|A or I[|N]|<id>=<user>/<state>[m][t][p][*],..." per conference, the
// domain `host` left out of addresses (N: has non-privileged members; m muted, t talking, p PSTN,
// * privileged).
QStringList conferenceText(const ConferenceListModel &model, const QString &host);
// One member row in that form: "<id>=<user>/<state>[m][t][p][*]".
QString memberText(const QModelIndex &member, const QString &host);
