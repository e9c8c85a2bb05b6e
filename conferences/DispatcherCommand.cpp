// SPDX-License-Identifier: GPL-3.0-or-later
#include "DispatcherCommand.h"

#include "ConferenceListModel.h"
#include "Globals.h"

#include <QModelIndex>

DispatcherCommand::DispatcherCommand(Action action, const QString &member, const QString &conference)
    : action(action), member(member), conference(conference)
{
}

// The member is named by what its row shows under DisplayRole; the conference by the conference
// list's display name when conferenceModel is set, otherwise by the `conference` argument as it
// was given.
DispatcherCommand DispatcherCommand::forMember(Action action, const QModelIndex &memberRow,
                                               const QString &conference)
{
    return DispatcherCommand(action, memberRow.data(Qt::DisplayRole).toString(),
                             conferenceModel ? conferenceModel->conferenceDisplayName(conference)
                                             : conference);
}

QString DispatcherCommand::actionName(Action action)
{
    // None breaks out to the empty string at the end, as does any value outside the enum.
    switch (action) {
    case None:
        break;
    case Mute:
        return QStringLiteral("Выключение микрофона");
    case Unmute:
        return QStringLiteral("Включение микрофона");
    case Kick:
        return QStringLiteral("Отключение от конференции");
    case HangUp:
        return QStringLiteral("Отмена вызова");
    case EndConferenceKick:
        return QStringLiteral("Завершение конференции, отключение");
    case EndConferenceHangUp:
        return QStringLiteral("Завершение конференции, отмена вызова");
    case AutomaticLeave:
        return QStringLiteral("Автоматический выход из конференции");
    }
    return QString();
}

QString DispatcherCommand::text() const
{
    if (!isValid())
        return QString();
    // The template puts the action's name, the member and the conference in that order. For Kick,
    // member "A" and conference "B", the result is actionName(Kick), then ": A, ", then the fixed
    // word and "B".
    return QStringLiteral("%1: %2, конференция %3").arg(actionName(action), member, conference);
}

QVariant DispatcherCommand::toContext() const
{
    // A None command gives an invalid QVariant, so a request without a dispatcher command carries
    // no context at all.
    return isValid() ? QVariant::fromValue(*this) : QVariant();
}

DispatcherCommand DispatcherCommand::fromContext(const QVariant &context)
{
    // Any context that is not a DispatcherCommand, a null one included, reads back as the default
    // None command, so isValid() tells the caller whether there is anything to name.
    return context.canConvert<DispatcherCommand>() ? context.value<DispatcherCommand>() : DispatcherCommand();
}
