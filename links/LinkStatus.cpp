// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkStatus.h"

void LinkStatus::open()
{
    // Only a closed link starts a new sign-in period. The reconnection flag and the remembered
    // cause are reset here, so the next sign-in reads as a first success; an open() while Down or
    // Connecting keeps both.
    if (current == Closed) {
        signedInBefore = false;
        lastCause.clear();
    }
    // From Down the state stays Down, so an attempt that fails again with the same cause is still
    // not told a second time.
    if (current == Closed || current == SignedIn)
        current = Connecting;
}

LinkStatus::Line LinkStatus::signIn()
{
    // The text is chosen before signedInBefore is set, so a period's first sign-in gives the
    // success line and every later one the restored line.
    const Line line{false, signedInText(signedInBefore)};
    signedInBefore = true;
    lastCause.clear();
    current = SignedIn;
    return line;
}

LinkStatus::Line LinkStatus::fail(const QString &cause)
{
    Line line;
    line.warning = true;
    // A drop of a signed-in link is always told. While down, a failure is told only when its cause
    // differs from the last one: "timeout" twice in a row gives one line, and the second call
    // returns an empty text.
    if (current == SignedIn)
        line.text = droppedText(cause);
    else if (current != Down || cause != lastCause)
        line.text = unreachableText(cause);
    lastCause = cause;
    current = Down;
    return line;
}

void LinkStatus::close()
{
    current = Closed;
    signedInBefore = false;
    lastCause.clear();
}

QString LinkStatus::signedInText(bool again)
{
    return again ? QStringLiteral("Подключение к FreeSwitch серверу через систему ESL восстановлено")
                 : QStringLiteral("Подключение к FreeSwitch серверу через систему ESL прошло успешно");
}

QString LinkStatus::droppedText(const QString &cause)
{
    return QStringLiteral("Соединение с сервером FreeSwitch разорвано (%1), подключение заново").arg(cause);
}

QString LinkStatus::unreachableText(const QString &cause)
{
    return QStringLiteral("Нет связи с сервером FreeSwitch (%1), подключение заново").arg(cause);
}
