// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractSocket>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

// Event-socket client. PLACEHOLDER: the public interface below is the contract the rest of the
// console codes against; the event-socket link replaces the bodies (requests are answered with an
// empty text, as when not signed in).
class ESL2 : public QObject
{
    Q_OBJECT
public:
    // One server event: header name -> value.
    class Event : public QMap<QString, QString>
    {
    };

    explicit ESL2(QObject *parent = nullptr);

    void connectToServer(const QString &host, int port, const QString &password);
    void disconnectFromServer();
    void sendRequest(const QString &request);
    // The reply reaches receiver->slot(QString reply, QVariant context), queued.
    void sendRequest(const QString &request, QObject *receiver, const char *slot, QVariant context);

signals:
    void connected();
    void connectionIsDead(bool dead);
    void connectError(QString error);
    void disconnected(QString reason);
    void sigConnect(QString host, int port, QString password);
    void sigSendRequest(QString request, QObject *obj, QString method, QVariant ctx);
    void event(const ESL2::Event &event);
    void presence(const ESL2::Event &event);
    void backgroundJob(const ESL2::Event &event);
    void registeredEvent(const ESL2::Event &event);
    void conferenceEvent(const ESL2::Event &event);
};

Q_DECLARE_METATYPE(ESL2::Event)
