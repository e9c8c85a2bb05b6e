// SPDX-License-Identifier: GPL-3.0-or-later
// A subscriber model that keeps its requests instead of sending them, so replies can be fed by hand.
#pragma once

#include "UserListModel.h"

#include <QList>
#include <QVariant>

struct RecordedRequest
{
    QString text;
    QString slot;
    QVariant context;
};

class RecordingUserListModel : public UserListModel
{
public:
    using UserListModel::UserListModel;
    QList<RecordedRequest> requests;

    // Answers every recorded user_data request through its reply slot: role and groups by address.
    void answerUserData(const QHash<QString, QString> &roles, const QHash<QString, QString> &groups)
    {
        const QList<RecordedRequest> pending = requests;
        requests.clear();
        for (const RecordedRequest &r : pending) {
            const QString uri = r.context.toString();
            if (r.slot == QLatin1String("userRoleReceived"))
                userRoleReceived(roles.value(uri, QStringLiteral("-ERR no reply\n")), uri);
            else if (r.slot == QLatin1String("userGroupsReceived"))
                userGroupsReceived(groups.value(uri, QStringLiteral("-ERR no reply\n")), uri);
        }
    }

protected:
    void sendRequest(const QString &text, const char *replySlot, const QVariant &context) override
    {
        requests.append({text, QString::fromLatin1(replySlot), context});
    }
};
