// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeferredAutoDelete.h"

#include "ConferenceParticipantsModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <climits>
#include <map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// One timer for every pending removal. A timer each would make the event dispatcher search thousands
// of timers whenever one of them ends, as under a flood of members leaving.
class RemovalSchedule : public QObject
{
public:
    static RemovalSchedule *instance()
    {
        static QPointer<RemovalSchedule> schedule;
        if (!schedule)
            schedule = new RemovalSchedule(QCoreApplication::instance());
        return schedule;
    }

    void add(DeferredAutoDelete *removal, int delayMs)
    {
        const qint64 at = clock.elapsed() + qMax(delayMs, 0);
        due.emplace(at, removal);
        if (!timer.isActive() || at < nextAt)
            arm();
    }

private:
    explicit RemovalSchedule(QObject *parent) : QObject(parent)
    {
        clock.start();
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, &RemovalSchedule::fire);
    }

    void arm()
    {
        if (due.empty()) {
            timer.stop();
            return;
        }
        nextAt = due.begin()->first;
        timer.start(int(qBound<qint64>(0, nextAt - clock.elapsed(), INT_MAX)));
    }

    void fire()
    {
        // A bounded number per turn of the event loop: removals due together do not hold up input.
        const qint64 now = clock.elapsed();
        for (int n = 0; n < 64 && !due.empty() && due.begin()->first <= now; ++n) {
            const QPointer<DeferredAutoDelete> removal = due.begin()->second;
            due.erase(due.begin());
            if (removal) { // gone with its parent otherwise
                removal->callBackFunc();
                ++removedSinceTrim;
            }
        }
        arm();
        if (due.empty() && removedSinceTrim >= 1000) {
            // The last of many departed rows is gone (a flood is over): the allocator keeps what they
            // freed unless told to give it back.
            removedSinceTrim = 0;
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
        }
    }

    std::multimap<qint64, QPointer<DeferredAutoDelete>> due;
    QElapsedTimer clock;
    QTimer timer;
    qint64 nextAt = 0;
    int removedSinceTrim = 0;
};

} // namespace

DeferredAutoDelete::DeferredAutoDelete(int delayMs, const QSharedPointer<ConferenceParticipantsModel> &model,
                                       const QModelIndex &row, QObject *parent)
    : QObject(parent), watchedModel(model),
      watchedRow(model ? model->rowHandle(row) : ConferenceParticipantsModel::RowHandle())
{
    RemovalSchedule::instance()->add(this, delayMs);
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
