// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoudAlarm.h"

#include "ServerCommand.h"

#include <QVariantMap>

namespace {

const QString dbReply = QStringLiteral("db");
const QString reloadReply = QStringLiteral("reloadxml");
// What an empty reply stands for: the request never reached the server, or the link dropped.
const QString noAnswer = QStringLiteral("Нет ответа от сервера FreeSwitch");

// Packs the reply kind and the failure message under the keys "reply" and "message", which
// failureMessage reads back.
QVariant context(const QString &kind, const QString &message)
{
    return QVariantMap{{QStringLiteral("reply"), kind}, {QStringLiteral("message"), message}};
}

} // namespace

LoudAlarm::Setting LoudAlarm::decode(const QString &setting)
{
    Setting result;
    const int colon = setting.indexOf(QLatin1Char(':'));
    result.address = colon < 0 ? setting : setting.left(colon);
    if (colon < 0)
        return result;
    bool number = false;
    result.slot = setting.mid(colon + 1).toInt(&number, 10);
    result.usable = number;
    if (!number)
        result.slot = -1;
    return result;
}

QString LoudAlarm::encode(const QString &address, int slot)
{
    return address + QLatin1Char(':') + QString::number(slot);
}

QString LoudAlarm::insertRequest(const QString &userId, const QString &address, int slot)
{
    if (userId.isEmpty() || address.isEmpty() || slot < 0)
        return QString();
    // Slot 0 takes a pattern with no slot in it. Any other slot is spliced as %3, though the
    // number is handed to compose in both cases.
    const QString pattern =
        slot == 0 ? QStringLiteral("api db insert/alarms/%1/%2 .1.3.6.1.4.1.47716.1.1.0\n\n")
                  : QStringLiteral("api db insert/alarms/%1/%2 .1.3.6.1.4.1.47716.9999.4.%3.7.0\n\n");
    return ServerCommand::compose("MainAppFrameWindow3::insertAlarmEntry()", pattern,
                                  {{ServerCommand::DbField, userId},
                                   {ServerCommand::DbField, address},
                                   {ServerCommand::Number, QString::number(slot)}});
}

QString LoudAlarm::deleteRequest(const QString &userId)
{
    if (userId.isEmpty())
        return QString();
    return ServerCommand::compose("MainAppFrameWindow3::deleteAlarmEntry()",
                                  QStringLiteral("api db delete/alarms/%1\n\n"),
                                  {{ServerCommand::DbField, userId}});
}

QString LoudAlarm::reloadRequest()
{
    return QStringLiteral("api reloadxml\n\n");
}

QVariant LoudAlarm::insertContext(const QString &userId)
{
    // The user id is spliced now; %2 waits for the reply.
    QString message = QStringLiteral("Ошибка установки громкого боя для пользователя %1: %2");
    // A literal replace of "%1" leaves "%2" in place. Because the id comes before it, "%2" stays
    // the last '%' in the text, which is the one failureMessage fills, even when the id holds a
    // '%'.
    return context(dbReply, message.replace(QLatin1String("%1"), userId));
}

QVariant LoudAlarm::deleteContext(const QString &userId)
{
    QString message = QStringLiteral("Ошибка удаления настройки громкого боя для пользователя %1: %2");
    return context(dbReply, message.replace(QLatin1String("%1"), userId));
}

QVariant LoudAlarm::reloadContext()
{
    return context(reloadReply, QStringLiteral("Ошибка выполнения reloadxml: %1"));
}

QString LoudAlarm::failureMessage(const QString &reply, const QVariant &context)
{
    const QVariantMap fields = context.toMap();
    const QString kind = fields.value(QStringLiteral("reply")).toString();
    const QString trimmed = reply.trimmed();
    // A key-value reply is judged by its "+OK" prefix on the raw text, while a reload must equal
    // "+OK [Success]" exactly once trimmed.
    if (kind == dbReply && reply.startsWith(QLatin1String("+OK")))
        return QString();
    if (kind == reloadReply && trimmed == QLatin1String("+OK [Success]"))
        return QString();
    QString message = fields.value(QStringLiteral("message")).toString();
    // An empty or unknown context gives an empty message, so the result is a space followed by the
    // reason.
    const QString reason = trimmed.isEmpty() ? noAnswer : trimmed;
    // The one placeholder left, filled once: a reply holding "%1" stays as it is.
    const int at = message.lastIndexOf(QLatin1Char('%'));
    // Example: "…пользователя 7: %2" with reply "-ERR x" gives "…пользователя 7: -ERR x". mid(at +
    // 2) drops the '%' and its digit and keeps whatever follows.
    return at < 0 ? message + QLatin1Char(' ') + reason : message.left(at) + reason + message.mid(at + 2);
}
