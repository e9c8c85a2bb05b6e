// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConferenceParticipantsModel.h"

#include <QObject>
#include <QSharedPointer>

// Removes a failed or departed member row after a delay, unless the row was reused or removed
// meanwhile. Holds the member model so it outlives a removed conference row until then.
class DeferredAutoDelete : public QObject
{
    Q_OBJECT
public:
    DeferredAutoDelete(int delayMs, const QSharedPointer<ConferenceParticipantsModel> &model,
                       const QModelIndex &row, QObject *parent);
    ~DeferredAutoDelete() override;

public slots:
    void callBackFunc();

private:
    QSharedPointer<ConferenceParticipantsModel> watchedModel;
    // Follows the row as rows above it come and go. Unlike persistent indexes, the thousands of pending
    // removals of a busy conference cost nothing when rows are inserted or removed.
    ConferenceParticipantsModel::RowHandle watchedRow;
};
