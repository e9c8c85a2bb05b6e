// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ESL2.h"

#include <QStandardItemModel>

// Conference list (placeholder until the live models are built).
class ConferenceListModel : public QStandardItemModel
{
    Q_OBJECT
public:
    explicit ConferenceListModel(QObject *parent = nullptr) : QStandardItemModel(parent) {}

public slots:
    void eslConnected() {}
    void conferenceEvent(const ESL2::Event &) {}
};
