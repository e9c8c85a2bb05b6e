// SPDX-License-Identifier: GPL-3.0-or-later
#include "EslRequest.h"

#include "EventSocketClient.h"
#include "Globals.h"

#include <QDebug>

void sendEslRequest(QObject *receiver, const QString &text, const char *replySlot, const QVariant &context)
{
    // Without the global client, the request is only logged with the receiver's class and the
    // trimmed text, and its reply slot is never called.
    if (!esl) {
        qWarning().noquote() << receiver->metaObject()->className() << ": no event-socket client for"
                             << text.trimmed();
        return;
    }
    esl->sendRequest(text, receiver, replySlot, context);
}
