// SPDX-License-Identifier: GPL-3.0-or-later
// The conference list: the outcome of the calls the console placed, from the server's background-job
// results, kept for an hour so a member event that comes later still learns why its call failed.
#include "ConferenceListModel.h"

#include "CallControl.h"
#include "Globals.h"

#include <QDateTime>

namespace {

// This default clock reads the system time in whole seconds.
qint64 systemClock()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// Every JobResult is stamped with created from this pointer, so replacing it shifts the age used
// for pruning.
qint64 (*ConferenceListModel::JobResult::clock)() = systemClock;

ConferenceListModel::JobResult::JobResult(const QString &conference, const QString &uri, const QString &error)
    : conference(conference), uri(uri), error(error), created(clock())
{
}

// Codes are checked in table order, and the first code found anywhere in the body picks the text.
// A body with no known code gets the generic prefix followed by the raw body.
QString ConferenceListModel::failureText(const QString &body)
{
    static const struct
    {
        const char *code;
        const char *text;
    } known[] = {{"NO_ANSWER", "Вызываемый пользователь не отвечает"},
                 {"USER_BUSY", "Пользователь занят"},
                 {"CALL_REJECTED", "Вызов отклонен вызываемым пользователем"},
                 {"UNALLOCATED_NUMBER", "Вызываемый пользователь не существует"}};
    for (const auto &entry : known) {
        if (body.contains(QLatin1String(entry.code)))
            return QString::fromUtf8(entry.text);
    }
    return QStringLiteral("Ошибка вызова: ") + body;
}

void ConferenceListModel::backgroundJob(const EventSocketClient::Event &event)
{
    const QString jobUuid = event.value(QStringLiteral("Job-UUID"));
    const QString body = event.value(QStringLiteral("_body"));
    // Only failed originate jobs are recorded; successes and other commands leave the map
    // untouched.
    if (event.value(QStringLiteral("Job-Command")) != QLatin1String("originate") ||
        !CallControl::isFailedJob(body))
        return;
    const QString failure = failureText(body);
    // When addMember already recorded this job with its conference and address, the error is
    // filled in, and the dispatcher is told if the call was to his own address.
    auto entry = jobResults.find(jobUuid);
    if (entry != jobResults.end()) {
        entry->error = failure;
        if (!entry->uri.isEmpty() && entry->uri == dispatcherUri)
            emit dispatcherCallError(entry->conference, failure);
    } else {
        // A failure that arrives before its member event is stored with the error alone, so a
        // later placeholder add-member can find it by job id.
        jobResults.insert(jobUuid, JobResult(QString(), QString(), failure));
    }

    const qint64 now = JobResult::clock();
    // Pruning runs on each failed job. For example, an entry created at 1000 is erased at 4601
    // (age 3601) but kept at 4600.
    for (auto it = jobResults.begin(); it != jobResults.end();) {
        if (now - it->created > 3600)
            it = jobResults.erase(it);
        else
            ++it;
    }
}
