// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

class QObject;

// Hands a request to the process-wide event-socket client; the reply reaches
// receiver->replySlot(QString, QVariant). Checks that the slot exists, since it is named by text.
void sendEslRequest(QObject *receiver, const QString &text, const char *replySlot, const QVariant &context);
