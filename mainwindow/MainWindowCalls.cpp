// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: calling subscribers and telephone numbers into a conference. A call is a chain of
// three requests: "api create_uuid" gives the call its identifier, "bgapi originate" places it under
// that identifier, and "sendevent" announces its placeholder member to every console, which shows
// the call at once (calling, or failed with the reason) before the server reports anything itself.
// The call's values travel in the requests' context; each command is composed from them in one pass.
#include "MainWindow.h"

#include "ConferenceListModel.h"
#include "EslRequest.h"
#include "Globals.h"
#include "MessageBoxes.h"
#include "XMLConfig.h"

#include <QDebug>

namespace {

using Call = CallControl::Call;
using Reply = CallControl::Reply;

// Why a call failed that the server never placed, beside the server's own replies.
const QString noAnswer = QStringLiteral("нет ответа от сервера");
const QString refusedValue = QStringLiteral("недопустимое значение в команде вызова");

// The call a reply slot's context carries; false (and a critical line) when it carries none.
bool callOf(const QVariant &ctx, const char *slot, Call *call)
{
    if (ctx.userType() != qMetaTypeId<Call>()) {
        qCritical().noquote() << "MainAppFrameWindow3::" << slot
                              << "(): context is not a call:" << ctx.typeName();
        return false;
    }
    *call = ctx.value<Call>();
    return true;
}

// The conference and the member's presence of a call.
QString underwayKey(const Call &call)
{
    return call.conference + QLatin1Char('\n') + call.presence();
}

} // namespace

void MainWindow::callToConference(QSet<QString> users)
{
    callIntoSelected(users, {});
}

bool MainWindow::selectedConference(QString &name)
{
    if (conferenceView.selectedConference(name))
        return true;
    qCritical() << "MainAppFrameWindow3::callToConference(): no selected conference";
    MessageBoxes::message(QStringLiteral("Ошибка: не выбрана конференция"));
    return false;
}

void MainWindow::callIntoSelected(const QSet<QString> &users, const QSet<QString> &numbers)
{
    if (!conferenceModel)
        return;
    QString conference;
    if (!selectedConference(conference))
        return;
    qInfo().noquote() << "calling" << users.size() + numbers.size() << "user(s) to conference" << conference;
    for (const QString &uri : users)
        callToConference(conference, uri, false);
    for (const QString &number : numbers)
        callToConference(conference, number, true);
}

void MainWindow::callToConference(QString confName, QString uri, bool pstn)
{
    if (!conferenceModel)
        return;
    if (conferenceModel->isUserInConference(confName, uri)) {
        qInfo().noquote() << "callToConference(): user" << uri << "is already in confefence" << confName;
        return;
    }
    if (conferenceModel
            ->match(conferenceModel->index(0, 0), ConferenceListModel::ConferenceNameRole, confName, 1,
                    Qt::MatchExactly | Qt::MatchCaseSensitive)
            .isEmpty()) {
        qWarning().noquote()
            << "MainAppFrameWindow3::callToConference(): attempt to call to nonexistent conference"
            << confName;
        return;
    }
    const Call call{confName, uri, pstn, config.TelephoneGateway, config.CallTimeout, config.AlarmDelay, {}};
    // Its member row appears only with the announcement: until then a second call of the same
    // address (a double click, two reasons to call the console back) would ring it twice.
    if (callsUnderway.contains(underwayKey(call))) {
        qInfo().noquote() << "callToConference(): a call of" << call.presence() << "to conference" << confName
                          << "is already under way";
        return;
    }
    // A value that cannot go into the commands: nothing is sent, and the call shows failed here.
    if (!CallControl::isPlaceable(call)) {
        showCallHere(call, CallControl::callFailure(refusedValue), QString());
        return;
    }
    callsUnderway.insert(underwayKey(call));
    sendEslRequest(this, CallControl::createUuidRequest(), "doCallToConference", QVariant::fromValue(call));
}

void MainWindow::doCallToConference(QString res, QVariant ctx)
{
    Call call;
    if (!callOf(ctx, "doCallToConference", &call))
        return;
    switch (CallControl::createUuidReply(res)) {
    case Reply::Accepted:
        call.callUuid = res;
        sendEslRequest(this, CallControl::originateRequest(call), "saveCallJobId", QVariant::fromValue(call));
        return;
    case Reply::Refused:
    case Reply::Unusable:
        // No call is placed; the member shows failed with the server's answer.
        qWarning().noquote() << "api create_uuid returned error:" << res;
        announceCall(call, CallControl::callFailure(res), QString());
        return;
    case Reply::None:
        qWarning().noquote() << "api create_uuid: no answer from the server; calling" << call.number
                             << "to conference" << call.conference << "failed";
        announceCall(call, CallControl::callFailure(noAnswer), QString());
        return;
    }
}

void MainWindow::saveCallJobId(QString res, QVariant ctx)
{
    Call call;
    if (!callOf(ctx, "saveCallJobId", &call))
        return;
    QString jobUuid;
    switch (CallControl::originateReply(res, &jobUuid)) {
    case Reply::Accepted:
        if (call.conference == config.PrimaryConferenceId) {
            qDebug() << "MainAppFrameWindow3::saveCallJobId(): call into the primary conference placed,"
                        " no automatic call-in for 10 s";
            primaryCallTimer.start(10000);
        }
        announceCall(call, call.callUuid, jobUuid);
        return;
    case Reply::Refused:
    case Reply::Unusable:
        qWarning().noquote() << "bgapi originate error:" << res;
        announceCall(call, call.callUuid, CallControl::callFailure(res));
        return;
    case Reply::None:
        // Whether the server got the originate is unknown: the call shows failed here; a member who
        // joins all the same appears with the next conference list.
        qWarning().noquote() << "bgapi originate: no answer from the server; calling" << call.number
                             << "to conference" << call.conference << "failed";
        announceCall(call, call.callUuid, CallControl::callFailure(noAnswer));
        return;
    }
}

void MainWindow::announceCall(const Call &call, const QString &callUuid, const QString &jobUuid)
{
    const QString text = CallControl::announcementRequest(call, callUuid, jobUuid);
    if (text.isNull() || !esl) {
        showCallHere(call, callUuid, jobUuid);
        return;
    }
    esl->sendRequest(text, this, "callAnnounced", QVariantList{QVariant::fromValue(call), callUuid, jobUuid});
}

void MainWindow::callAnnounced(QString res, QVariant ctx)
{
    const QVariantList announced = ctx.toList();
    Call call;
    if (announced.size() != 3 || !callOf(announced.first(), "callAnnounced", &call))
        return;
    callsUnderway.remove(underwayKey(call));
    // The server relays an announcement it took ("+OK <event>") to every console, this one included.
    if (!res.isEmpty() && !res.contains(QLatin1String("-ERR")))
        return;
    qWarning().noquote() << QStringLiteral(
                                "MainAppFrameWindow3::callAnnounced(): the server did not take the "
                                "announcement of the call of %1 to conference %2, shown here only")
                                .arg(call.presence(), call.conference);
    showCallHere(call, announced.at(1).toString(), announced.at(2).toString());
}

void MainWindow::showCallHere(const Call &call, const QString &callUuid, const QString &jobUuid)
{
    callsUnderway.remove(underwayKey(call));
    if (conferenceModel)
        conferenceModel->conferenceEvent(CallControl::announcementEvent(call, callUuid, jobUuid));
}
