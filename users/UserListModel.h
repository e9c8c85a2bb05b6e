// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ESL2.h"

#include <QStandardItemModel>

// Subscriber tree (placeholder until the live models are built).
class UserListModel : public QStandardItemModel
{
    Q_OBJECT
public:
    explicit UserListModel(const QString &rootName, QObject *parent = nullptr) : QStandardItemModel(parent)
    {
        Q_UNUSED(rootName);
    }

public slots:
    void eslConnected() {}
    void registeredEvent(const ESL2::Event &) {}
    void presenceEvent(const ESL2::Event &) {}

signals:
    void userListReloaded();
};
