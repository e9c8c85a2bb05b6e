// SPDX-License-Identifier: GPL-3.0-or-later
#include "EslTestKit.h"

#include <QtGlobal>

namespace {
LogCapture *active = nullptr;
QtMessageHandler previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (active)
        active->lines.append(text);
    if (type != QtDebugMsg && previous)
        previous(type, context, text);
}
} // namespace

LogCapture::LogCapture()
{
    active = this;
    previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    active = nullptr;
}

QStringList LogCapture::receivedMessages() const
{
    static const QString prefix = QStringLiteral("ESL2: message received:\n");
    QStringList out;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            out << line.mid(prefix.size());
    return out;
}
