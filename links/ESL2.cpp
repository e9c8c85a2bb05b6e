// SPDX-License-Identifier: GPL-3.0-or-later
#include "ESL2.h"

// PLACEHOLDER until the event-socket link is built: nothing is connected, every request with a
// receiver is answered at once with an empty text.
ESL2::ESL2(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<ESL2::Event>("ESL2::Event");
}

void ESL2::connectToServer(const QString &host, int port, const QString &password)
{
    emit sigConnect(host, port, password);
}

void ESL2::disconnectFromServer() {}

void ESL2::sendRequest(const QString &request)
{
    sendRequest(request, nullptr, "", QVariant());
}

void ESL2::sendRequest(const QString &, QObject *receiver, const char *slot, QVariant context)
{
    if (receiver && slot && *slot)
        QMetaObject::invokeMethod(receiver, slot, Qt::QueuedConnection, Q_ARG(QString, QString()),
                                  Q_ARG(QVariant, context));
}
