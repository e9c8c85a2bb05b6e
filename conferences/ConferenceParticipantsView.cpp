// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConferenceParticipantsView.h"

#include "CallControl.h"
#include "ConferenceParticipantsItemDelegate.h"
#include "ConferenceParticipantsModel.h"

#include <QMouseEvent>

#include <algorithm>

using Members = ConferenceParticipantsModel;
using Delegate = ConferenceParticipantsItemDelegate;

ConferenceParticipantsView::ConferenceParticipantsView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("memberList"));
    setViewMode(QListView::ListMode);
    setIconSize(QSize(24, 24));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::NoSelection);
    setTabKeyNavigation(false);
    // Rows are all of one size: the rows are laid out without asking the delegate about each.
    setUniformItemSizes(true);
    setItemDelegate(new Delegate(this));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
}

ConferenceParticipantsView::Zone ConferenceParticipantsView::zoneAt(const QRect &row, bool pstn,
                                                                    const QPoint &pos)
{
    const Delegate::Geometry parts = Delegate::geometry(row, pstn);
    if (Delegate::clickBand(parts.stateIcon).contains(pos))
        return Zone::StateIcon;
    if (Delegate::clickBand(parts.hangUp).contains(pos))
        return Zone::HangUp;
    return Zone::None;
}

ConferenceParticipantsView::Action ConferenceParticipantsView::actionFor(int state, Zone zone, bool canSpeak)
{
    switch (zone) {
    case Zone::StateIcon:
        if (state == Members::InConference)
            return canSpeak ? Action::Mute : Action::Unmute;
        if (state == 4 || state == Members::Failed || state == Members::Left)
            return Action::Recall;
        return Action::None;
    case Zone::HangUp:
        if (state == Members::Calling || state == Members::Ringing)
            return Action::HangUp;
        if (state == Members::InConference)
            return Action::Kick;
        return Action::Remove;
    case Zone::None:
        break;
    }
    return Action::None;
}

void ConferenceParticipantsView::setModel(QAbstractItemModel *model)
{
    if (model == this->model())
        return;
    if (this->model())
        disconnect(this->model(), &QObject::destroyed, this, nullptr);
    QListView::setModel(model);
    if (model) {
        // The conference row owns the model; when it goes with its rows still in it, nothing is shown.
        connect(model, &QObject::destroyed, this, [this] { takeModel(nullptr); });
    }
    takeModel(model);
}

void ConferenceParticipantsView::takeModel(QAbstractItemModel *model)
{
    const bool wasEmpty = recallableCount == 0;
    recallableRows.fill(false, model ? model->rowCount() : 0);
    recallableCount = 0;
    if (model && model->rowCount() > 0) {
        const QModelIndexList rows =
            model->match(model->index(0, 0), Members::RecallableRole, true, -1, Qt::MatchExactly);
        for (const QModelIndex &row : rows) {
            recallableRows[row.row()] = true;
            ++recallableCount;
        }
    }
    recallableChanged(wasEmpty);
    setHasRows(model && model->rowCount() > 0);
}

void ConferenceParticipantsView::setHasRows(bool value)
{
    if (value == hasRows)
        return;
    hasRows = value;
    emit haveParticipants(value);
}

void ConferenceParticipantsView::recallableChanged(bool wasEmpty)
{
    if (wasEmpty != (recallableCount == 0))
        emit canRecallToConference(recallableCount > 0);
}

void ConferenceParticipantsView::doItemsLayout()
{
    layoutPending = false;
    QListView::doItemsLayout();
}

void ConferenceParticipantsView::updateEditorGeometries()
{
    // The item view would lay every row out at once to place the calling animations after each row
    // that comes or goes, where the list view lays them out once for all of them later.
    if (!layoutPending)
        QListView::updateEditorGeometries();
}

void ConferenceParticipantsView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    layoutPending = true;
    QListView::rowsInserted(parent, start, end);
    setFocusPolicy(Qt::StrongFocus);
    setHasRows(true);
    // New rows start not recallable (their state reaches us as a change); the rows below them move.
    if (start >= 0 && start <= recallableRows.size())
        recallableRows.insert(start, end - start + 1, false);
}

void ConferenceParticipantsView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    layoutPending = true;
    QListView::rowsAboutToBeRemoved(parent, start, end);
    const int count = end - start + 1;
    if (count == model()->rowCount(parent)) {
        if (hasFocus())
            focusPreviousChild();
        setFocusPolicy(Qt::NoFocus);
        setHasRows(false);
    }
    const bool wasEmpty = recallableCount == 0;
    const int first = qMax(start, 0);
    const int last = qMin(end, recallableRows.size() - 1);
    if (first <= last) {
        recallableCount -=
            int(std::count(recallableRows.cbegin() + first, recallableRows.cbegin() + last + 1, true));
        recallableRows.remove(first, last - first + 1);
    }
    recallableChanged(wasEmpty);
}

void ConferenceParticipantsView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                             const QVector<int> &roles)
{
    // Rows keep their size whatever their data: the list view's own handling would lay every row out
    // again and repaint all rows shown after each change. Only the changed rows are repainted (the
    // only editors here are the calling animations, which take no data), and none while rows that came
    // or went wait to be laid out: every row is repainted with them, and asking where a row is would
    // lay them all out at once.
    if (topLeft.isValid() && bottomRight.isValid() && isVisible() && !layoutPending) {
        const QRect rows = visualRect(topLeft).united(visualRect(bottomRight));
        // Talking and muting change nothing but the microphone.
        const bool microphoneOnly =
            !roles.isEmpty() && std::all_of(roles.cbegin(), roles.cend(), [](int role) {
                return role == Members::TalkingRole || role == Members::CanSpeakRole;
            });
        viewport()->update(microphoneOnly ? Delegate::geometry(rows, false).stateIcon : rows);
    }
    if (!roles.contains(Members::RecallableRole))
        return;
    const bool wasEmpty = recallableCount == 0;
    for (int row = topLeft.row(); row <= bottomRight.row() && row < recallableRows.size(); ++row) {
        const bool now = model()->index(row, 0).data(Members::RecallableRole).toBool();
        if (now != recallableRows.at(row)) {
            recallableRows[row] = now;
            recallableCount += now ? 1 : -1;
        }
    }
    recallableChanged(wasEmpty);
}

void ConferenceParticipantsView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex row = indexAt(event->pos());
    if (row.isValid()) {
        const Zone zone = zoneAt(visualRect(row), row.data(Members::PstnRole).toBool(), event->pos());
        perform(
            actionFor(row.data(Members::StateRole).toInt(), zone, row.data(Members::CanSpeakRole).toBool()),
            row);
    }
    QListView::mousePressEvent(event);
}

void ConferenceParticipantsView::perform(Action action, const QModelIndex &row, bool endingConference)
{
    if (action == Action::None)
        return;
    if (action == Action::Remove) {
        // May remove the conference row and the model with it: nothing of either is used afterwards.
        model()->removeRow(row.row());
        return;
    }
    const auto *members = qobject_cast<const Members *>(model());
    if (!members)
        return;
    const QString conference = members->conferenceName();
    // The command as the dispatcher gives it, by the names on screen now.
    const auto given = [&](DispatcherCommand::Action what) {
        return DispatcherCommand::forMember(what, row, conference);
    };
    switch (action) {
    case Action::Mute:
    case Action::Unmute:
        CallControl::switchMute(
            conference, row.data(Members::MemberIdRole).toString(), action == Action::Mute,
            given(action == Action::Mute ? DispatcherCommand::Mute : DispatcherCommand::Unmute));
        break;
    case Action::Kick:
        CallControl::kick(
            conference, row.data(Members::MemberIdRole).toString(),
            given(endingConference ? DispatcherCommand::EndConferenceKick : DispatcherCommand::Kick));
        break;
    case Action::Recall:
        emit callToConference(conference, row.data(Members::UriRole).toString(),
                              row.data(Members::PstnRole).toBool());
        break;
    case Action::HangUp: {
        const QString callUuid = row.data(Members::CallUuidRole).toString();
        // Only a subscriber's call has a loud-alarm leg.
        CallControl::hangUpPlacedCall(
            callUuid, !row.data(Members::PstnRole).toBool(), this, "killResponse",
            QVariantHash{{QStringLiteral("conference"), conference},
                         {QStringLiteral("row"), row.row()},
                         {QStringLiteral("callUuid"), callUuid}},
            given(endingConference ? DispatcherCommand::EndConferenceHangUp : DispatcherCommand::HangUp));
        break;
    }
    case Action::None:
    case Action::Remove:
        break;
    }
}

void ConferenceParticipantsView::hangUpAll()
{
    QAbstractItemModel *members = model();
    if (!members)
        return;
    int count = members->rowCount();
    for (int i = 0; i < count; ++i) {
        const QModelIndex row = members->index(i, 0);
        const Action action = actionFor(row.data(Members::StateRole).toInt(), Zone::HangUp,
                                        row.data(Members::CanSpeakRole).toBool());
        if (action != Action::Remove) {
            perform(action, row, true);
            continue;
        }
        // The row below moves up into place i. Once the count is 0 the model may be gone.
        if (members->removeRow(i)) {
            --i;
            --count;
        }
    }
}

void ConferenceParticipantsView::killResponse(QString res, QVariant ctx)
{
    // Only a refusal matters: the call ended before the hang-up reached it. A hang-up that worked
    // moves the row on through the server's events.
    if (!res.contains(QLatin1String("-ERR")))
        return;
    auto *members = qobject_cast<Members *>(model());
    if (!members)
        return;
    const QVariantHash context = ctx.toHash();
    if (context.value(QStringLiteral("conference")).toString() != members->conferenceName())
        return;
    // The row may have moved since the request (rows above it went): it is the one that still has
    // this call and is still placing it, wherever it is now.
    const QString callUuid = context.value(QStringLiteral("callUuid")).toString();
    if (callUuid.isEmpty())
        return;
    const QModelIndexList rows = members->match(members->index(0, 0), Members::CallUuidRole, callUuid, -1,
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
    for (const QModelIndex &row : rows) {
        const int state = row.data(Members::StateRole).toInt();
        if (state == Members::Calling || state == Members::Ringing) {
            members->removeRow(row.row());
            return;
        }
    }
}
