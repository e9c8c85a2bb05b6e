// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One subscriber as its directory file on the server describes it. The loud-alarm device is not part
// of it: it lives in the server's key-value store (LoudAlarm).
struct SubscriberProfile
{
    // Type of a subscriber: none read yet, ordinary subscriber, dispatcher, technician.
    enum Type
    {
        NoType = -1,
        Subscriber = 0,
        Dispatcher = 1,
        Technician = 2
    };
    // (full name, telephone number) of an operator attached to the subscriber.
    using Operator = QPair<QString, QString>;

    QString userId;
    QStringList groups;
    int type = NoType;
    QString displayName;
    QString password;
    QList<Operator> operators;

    bool operator==(const SubscriberProfile &other) const
    {
        return userId == other.userId && groups == other.groups && type == other.type &&
               displayName == other.displayName && password == other.password && operators == other.operators;
    }
};
