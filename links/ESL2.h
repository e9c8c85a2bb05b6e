// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

// Event-socket client (placeholder until the event-socket link is built).
class ESL2 : public QObject
{
    Q_OBJECT
public:
    class Event : public QMap<QString, QString>
    {
    };

    explicit ESL2(QObject *parent = nullptr) : QObject(parent) {}

public slots:
    void disconnectFromServer() {}

signals:
    void connected();
    void registeredEvent(const ESL2::Event &event);
    void presence(const ESL2::Event &event);
    void conferenceEvent(const ESL2::Event &event);
    void backgroundJob(const ESL2::Event &event);
};

Q_DECLARE_METATYPE(ESL2::Event)
