// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

class QObject;

// Hands a request to the process-wide event-socket client, which checks the reply slot named by text;
// the reply reaches receiver->replySlot(QString, QVariant). Without a client it warns and sends nothing.
void sendEslRequest(QObject *receiver, const QString &text, const char *replySlot, const QVariant &context);
