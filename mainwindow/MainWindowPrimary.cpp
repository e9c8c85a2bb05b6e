// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: keeping the dispatcher's own headset in the primary conference by the connection
// mode of the settings. The conference and subscriber models report members and the console coming
// and going; ConnectionModes decides, and the console is called in, transferred or dropped here.
#include "MainWindow.h"

#include "CallControl.h"
#include "ConferenceListModel.h"
#include "ConferenceParticipantsModel.h"
#include "EslRequest.h"
#include "Globals.h"
#include "MessageBoxes.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QDebug>

using Mode = ConnectionModes;
using Trigger = ConnectionModes::Trigger;
using Action = ConnectionModes::Action;
using Members = ConferenceParticipantsModel;

namespace {

// The primary conference's row in the conference list, or an invalid index.
QModelIndex conferenceRow(const QString &name)
{
    // With a hit count of 1 the search stops at the first exact, case-sensitive match of the name
    // from the top row; no match gives an empty list.
    const QModelIndexList rows =
        conferenceModel->match(conferenceModel->index(0, 0), ConferenceListModel::ConferenceNameRole, name, 1,
                               Qt::MatchExactly | Qt::MatchCaseSensitive);
    // On an empty list value(0) yields a default QModelIndex. Reading any role from that invalid
    // index gives an invalid QVariant, whose toBool() is false.
    return rows.value(0);
}

// The console's own entry in the subscriber list (a top-level row), or an invalid index.
QModelIndex ownEntry()
{
    // Without a subscriber model there is no entry to find. The invalid index then makes the
    // console read as unregistered in primarySituation.
    if (!userModel)
        return QModelIndex();
    const QModelIndexList rows =
        userModel->match(userModel->index(0, 0), UserListModel::UriRole, dispatcherUri, 1,
                         Qt::MatchExactly | Qt::MatchCaseSensitive);
    return rows.value(0);
}

} // namespace

// Collects the facts that ConnectionModes::decide works from; callers add memberPrivileged or
// nonPrivilegedPresent themselves. conferenceModel is used without a check, so every caller tests
// it first. If the primary row is missing, nonPrivilegedWasThere reads false.
ConnectionModes::Situation MainWindow::primarySituation() const
{
    const QString primary = config.PrimaryConferenceId;
    Mode::Situation s;
    s.mode = config.SwitchToConference;
    // The quiet time lasts exactly as long as primaryCallTimer runs.
    s.quietTime = primaryCallTimer.isActive();
    s.transferPending = transferInProgress;
    s.consoleInAnyConference = conferenceModel->isDispatcherInAnyConference();
    s.consoleInPrimary = conferenceModel->isDispatcherInConference(primary);
    const QModelIndex row = conferenceRow(primary);
    s.primaryRowFound = row.isValid();
    s.nonPrivilegedWasThere = row.data(ConferenceListModel::HasNonPrivilegedRole).toBool();
    s.consoleRegistered = ownEntry().data(UserListModel::RegisteredRole).toBool();
    return s;
}

void MainWindow::userEnteredConference(QString confName, QString uri)
{
    const QString primary = config.PrimaryConferenceId;
    // Events from any conference other than the primary one, and events arriving before the
    // conference model exists, are ignored.
    if (!conferenceModel || confName != primary)
        return;
    // The console's own arrival settles a pending transfer and ends the quiet time. Both are
    // cleared before the situation is read, so decide already sees them as over.
    if (uri == dispatcherUri) {
        transferInProgress = false;
        transferTimer.stop();
        primaryCallTimer.stop();
    }
    Mode::Situation s = primarySituation();
    // Whoever is no known subscriber, a number through the gateway too, is not privileged.
    s.memberPrivileged = userModel && userModel->isPrivileged(uri);
    // Actions other than these three need no work on a member's entry.
    switch (Mode::decide(Trigger::MemberEntered, s)) {
    case Action::CallIn:
        qDebug().noquote() << "MainAppFrameWindow3::userEnteredConference(): calling myself to conference"
                           << confName;
        callToConference(confName, dispatcherUri, false);
        return;
    case Action::Transfer:
        transferToPrimary();
        return;
    case Action::ConsoleNowhere:
        qCritical().noquote() << QStringLiteral(
            "MainAppFrameWindow3::userEnteredConference(): диспетчер не в "
            "конференции в режиме подключения 'Принудительное'");
        return;
    default:
        return;
    }
}

void MainWindow::transferToPrimary()
{
    const QString primary = config.PrimaryConferenceId;
    // The member ID is taken from the conference the console is in now. If it is empty, for
    // example because the console is in no conference, nothing is sent and the pending flag stays
    // unset.
    const QString from = conferenceModel->currentDispatcherConference();
    const QString memberId = conferenceModel->memberIdOf(from, dispatcherUri);
    if (memberId.isEmpty()) {
        qCritical().noquote() << "MainAppFrameWindow3::userEnteredConference(): cannot get my member-ID for "
                                 "conference"
                              << from;
        return;
    }
    const QString text = CallControl::transferCommand(from, primary, memberId);
    // A null command means no transfer text could be built, so no request goes out and no flag is
    // set.
    if (text.isNull())
        return;
    qDebug().noquote() << "MainAppFrameWindow3::userEnteredConference(): transferring myself from conference"
                       << from << "to" << primary;
    // Set before the request leaves, so a member entering meanwhile sees transferPending. It is
    // cleared by a rejected reply, by the console's arrival in userEnteredConference, or by
    // transferOverdue.
    transferInProgress = true;
    // transferResult is named as the method that takes the reply.
    sendEslRequest(this, text, "transferResult", QVariant());
}

void MainWindow::transferResult(QString res, QVariant)
{
    // The flag stays until the console is seen entering the primary conference, or the bound ends.
    if (CallControl::isTransferAccepted(res)) {
        // Starts the bound on how long the accepted transfer may take to show the console in the
        // primary conference.
        transferTimer.start();
        return;
    }
    qCritical().noquote() << "MainAppFrameWindow3::transferResult(): conference trancfer error:" << res;
    MessageBoxes::warning(QString(), QStringLiteral("Ошибка перевода в основную конференцию: %1").arg(res));
    // A rejected transfer clears the flag at once, so the next decision can try again.
    transferInProgress = false;
}

void MainWindow::transferOverdue()
{
    // Stopped first, so the bound ends once even when the transfer already settled.
    transferTimer.stop();
    qDebug() << "MainAppFrameWindow3::transferOverdue(): transfer pending:" << transferInProgress;
    if (!transferInProgress)
        return;
    // The console's leg ended on its way: the mode's rule for a console in no conference applies.
    qWarning() << "MainAppFrameWindow3::transferOverdue(): the console was not seen entering the primary "
                  "conference"
               << ConnectionModes::transferBoundMs / 1000 << "s after its transfer";
    transferInProgress = false;
    // The flag is cleared before the call because dispatcherLeftConference returns early while a
    // transfer is pending.
    dispatcherLeftConference();
}

void MainWindow::userLeftConference(QString confName, QString uri)
{
    const QString primary = config.PrimaryConferenceId;
    qDebug().noquote() << "MainAppFrameWindow3::userLeftConference(" << confName << "," << uri
                       << "): режим подключения:" << config.SwitchToConference
                       << " основная конференция:" << primary;
    if (!conferenceModel || confName != primary)
        return;
    Mode::Situation s = primarySituation();
    // Only a departure needs to know whether non-privileged members remain, so this is filled in
    // here and not in primarySituation.
    s.nonPrivilegedPresent = conferenceModel->hasNonPrivilegedParticipants(confName);
    switch (Mode::decide(Trigger::MemberLeft, s)) {
    case Action::Leave:
        leavePrimary();
        return;
    case Action::NoPrimaryRow:
        qDebug() << "MainAppFrameWindow3::userLeftConference(): only dispatchers left in primary conference";
        qCritical() << "MainAppFrameWindow3::userLeftConference(): cannot find primary conference";
        return;
    default:
        return;
    }
}

void MainWindow::leavePrimary()
{
    const QString primary = config.PrimaryConferenceId;
    qDebug() << "MainAppFrameWindow3::userLeftConference(): only dispatchers left in primary conference";
    qDebug() << "MainAppFrameWindow3::userLeftConference(): non-provoleged participant(s) was there, leaving";
    // A null pointer means the model has no participants model for the primary conference, and
    // nothing is kicked.
    const QSharedPointer<Members> members = conferenceModel->getParticipantsModel(primary);
    if (!members) {
        qCritical() << "MainAppFrameWindow3::userLeftConference(): cannot get primary conference model";
        return;
    }
    // A hit count of -1 returns every row with the console's URI, so each of its legs in the
    // primary conference is kicked by its own member ID. Rows in any other state are left.
    const QModelIndexList rows = members->match(members->index(0, 0), Members::UriRole, dispatcherUri, -1,
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
    for (const QModelIndex &row : rows)
        if (row.data(Members::StateRole).toInt() == Members::InConference)
            CallControl::kick(primary, row.data(Members::MemberIdRole).toString(),
                              DispatcherCommand::forMember(DispatcherCommand::AutomaticLeave, row, primary));
}

void MainWindow::dispatcherLeftConference()
{
    qDebug() << "dispatcherLeftConference()";
    if (!conferenceModel)
        return;
    const Mode::Situation s = primarySituation();
    // No call is made if the mode does not keep the console in, if a transfer's outcome is still
    // open, or if the console is already in some conference.
    if (!Mode::keepsConsoleIn(s.mode) || s.transferPending || s.consoleInAnyConference)
        return;
    // Without its own entry the console's registration cannot be read, so no decision is made.
    if (!ownEntry().isValid()) {
        qCritical().noquote() << "cannot find" << dispatcherUri << "in user list";
        return;
    }
    if (Mode::decide(Trigger::ConsoleFree, s) != Action::CallIn) {
        // Its registration brings the console back here.
        qDebug().noquote() << "MainAppFrameWindow3::dispatcherLeftConference(): user" << dispatcherUri
                           << "not yet registered";
        return;
    }
    const QString primary = config.PrimaryConferenceId;
    qDebug().noquote() << "MainAppFrameWindow3::dispatcherLeftConference(): calling myself to conference"
                       << primary;
    callToConference(primary, dispatcherUri, false);
}

void MainWindow::dispatcherCallError(QString confName, QString error)
{
    // Failed calls to any conference other than the primary one are not retried.
    if (confName != config.PrimaryConferenceId)
        return;
    // Only the mode is filled in; every other field keeps the Situation defaults.
    Mode::Situation s;
    s.mode = config.SwitchToConference;
    if (Mode::decide(Trigger::OwnCallFailed, s) != Action::RetryLater)
        return;
    qWarning().noquote() << "error connecting to primary conference:" << error << "Will retry in 1 sec.";
    // Never earlier than the second: a precise timer does not fire ahead of time as a coarse one may.
    QTimer::singleShot(1000, Qt::PreciseTimer, this, &MainWindow::dispatcherLeftConference);
}
