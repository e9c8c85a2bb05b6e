// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeferredAutoDelete.h"

#include "ConferenceParticipantsModel.h"

#include <QTimer>

DeferredAutoDelete::DeferredAutoDelete(int delayMs, const QSharedPointer<ConferenceParticipantsModel> &model,
                                       const QModelIndex &row, QObject *parent)
    : QObject(parent), watchedModel(model), watchedRow(model ? model->rowHandle(row) : ConferenceParticipantsModel::RowHandle())
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &DeferredAutoDelete::callBackFunc);
    timer->start(delayMs);
}

DeferredAutoDelete::~DeferredAutoDelete() = default;

void DeferredAutoDelete::callBackFunc()
{
    const int row = watchedModel ? watchedModel->rowOf(watchedRow) : -1;
    if (row >= 0) {
        const int state = watchedModel->index(row, 0).data(ConferenceParticipantsModel::StateRole).toInt();
        if (ConferenceParticipantsModel::isFailedState(state) || state == ConferenceParticipantsModel::Left)
            watchedModel->removeRow(row);
    }
    // Detach first: our reference may be the last one keeping our parent (the member model) alive.
    setParent(nullptr);
    delete this;
}
