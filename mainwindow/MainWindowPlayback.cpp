// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's records page: the record filter, the selected record's panel, and the playback of
// its recording into the dispatcher's conference through the server's conference player. The rules
// (commands, replies, events, positions, texts) are RecordPlayback's.
#include "MainWindow.h"

#include "ComboBoxWithApplyFilter.h"
#include "ConferenceListModel.h"
#include "DateEditWithApplyFilter.h"
#include "Globals.h"
#include "MessageBoxes.h"
#include "RecordListModel.h"
#include "RecordPlayback.h"
#include "TimeEditWithApplyFilter.h"

#include <QDebug>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>

namespace {

// The same resource paths that buildRecordDetailsColumn loads. setPlayButtonIcon writes them into
// the button's "iconResource" property so that it always matches the icon shown.
const char *const playIconResource = ":/Data/RecordPlay.png";
const char *const pauseIconResource = ":/Data/RecordPause.png";

// False when nothing was sent: the command was refused, or there is no client.
bool sendToPlayer(const QString &request, QObject *receiver, const char *slot, const QVariant &context)
{
    // A null request is how a RecordPlayback command builder shows that it refused to build the
    // command.
    if (!esl || request.isNull())
        return false;
    // The reply is delivered to the named slot of receiver, together with context; this is how the
    // methods below carry a start token, a play command or a seek target over to the reply.
    esl->sendRequest(request, receiver, slot, context);
    return true;
}

} // namespace

// Both ends of the range are built from a date and a time. Search and Clear stay disabled, and the
// wait label stays shown, until recordFilterDone undoes all three.
void MainWindow::ApplyFilter()
{
    const RecordPlayback::Bounds bounds = RecordPlayback::filterBounds(
        recordFromDate->date(), recordFromTime->time(), recordToDate->date(), recordToTime->time());
    recordSearchButton->setEnabled(false);
    recordClearButton->setEnabled(false);
    recordWaitLabel->show();
    emit ApplyRecordFilter(recordTypeCombo->currentIndex(), bounds.from, bounds.to);
}

// Only resets the editors to type 0 and to today's date and current time; nothing is searched
// until the filter is applied.
void MainWindow::ClearFilter()
{
    recordTypeCombo->setCurrentIndex(0);
    recordFromDate->setDate(QDate::currentDate());
    recordToDate->setDate(QDate::currentDate());
    recordFromTime->setTime(QTime::currentTime());
    recordToTime->setTime(QTime::currentTime());
}

void MainWindow::recordFilterDone()
{
    recordSearchButton->setEnabled(true);
    recordClearButton->setEnabled(true);
    recordWaitLabel->hide();
}

void MainWindow::recordSelected(QModelIndex index)
{
    // What plays, or is on its way, belongs to the record left; the slider is the new record's.
    StopButtonPressed();
    // Stops the slider's ticking at once; the stop's reply, if any, arrives later.
    positionTimer.stop();
    if (!index.isValid()) {
        recordTitleLabel->clear();
        recordDateLabel->clear();
        recordTimeLabel->clear();
        return;
    }
    const QDateTime start = index.data(RecordListModel::StartTimeRole).toDateTime().toLocalTime();
    const QDateTime end = index.data(RecordListModel::EndTimeRole).toDateTime().toLocalTime();
    recordTitleLabel->setText(index.data(Qt::DisplayRole).toString());
    recordDateLabel->setText(QLocale::system().toString(start, QStringLiteral("d MMMM yyyy")));
    recordTimeLabel->setText(start.toString(QStringLiteral("hh:mm")) + QStringLiteral(" - ") +
                             end.toString(QStringLiteral("hh:mm")));
    // Each label is fixed at the size of its new text, so a long date is not cut off.
    recordDateLabel->setFixedSize(recordDateLabel->sizeHint());
    recordTimeLabel->setFixedSize(recordTimeLabel->sizeHint());
    // Clears the remembered second, so valueChangeForSlider writes the position label afresh for
    // this record.
    shownSecond = -1;
    // The recording to play arrives with recordingTime; until then Play would play the record left.
    playButton->setEnabled(false);
    // The model learns which record is chosen from the conference flag and the id; the record's
    // times and file come back through recordingTime.
    if (recordModel)
        recordModel->selectRecord(index.data(RecordListModel::IsConferenceRole).toBool(),
                                  index.data(RecordListModel::RecordIdRole).toULongLong());
}

// Stores the bounds, the file and the duration that the slider and label methods read. With valid
// bounds, the slider and label are reset to position 0. valueChangeForSlider is called directly
// because QSlider emits valueChanged only on a change, and the slider may already be at 0.
void MainWindow::recordingTime(QDateTime start, QDateTime end, QString file)
{
    recordStartLabel->setText(RecordPlayback::edgeText(start));
    recordEndLabel->setText(RecordPlayback::edgeText(end));
    recordStart = start;
    recordEnd = end;
    recordFile = file;
    recordDuration = RecordPlayback::durationSeconds(start, end);
    if (start.isValid() && end.isValid()) {
        recordSliderUpdate(0);
        valueChangeForSlider(0);
        playButton->setEnabled(true);
    } else {
        playButton->setEnabled(false);
        positionSlider->setEnabled(false);
    }
}

// Stops playback, then clears the stored recording and the whole panel. Last of all it tells the
// model that no record is selected.
void MainWindow::recordDeselected()
{
    StopButtonPressed();
    forgetRecording();
    playButton->setEnabled(false);
    positionSlider->setEnabled(false);
    recordStartLabel->setText(QStringLiteral("00:00"));
    recordEndLabel->setText(QStringLiteral("00:00"));
    recordTitleLabel->clear();
    recordDateLabel->clear();
    recordTimeLabel->clear();
    if (recordModel)
        recordModel->deselectRecord();
}

// The stored recording is cleared, so a stop's reply or an end-of-file event arriving later only
// resets an empty slider.
void MainWindow::forgetRecording()
{
    // The stop's reply and the end of the file find nothing to show.
    positionTimer.stop();
    recordStart = QDateTime();
    recordEnd = QDateTime();
    recordDuration = 1;
    positionSlider->setValue(0);
    positionLabel->clear();
    shownSecond = -1;
}

// RecordPlayback::playPressed chooses one of three cases from the playing flag, a start on its
// way, and any stops not yet answered. Only the start case goes on past the switch.
void MainWindow::PlayButtonPressed()
{
    if (!conferenceModel)
        return;
    switch (RecordPlayback::playPressed(playing, playStart.pending(), stopsPending > 0)) {
    case RecordPlayback::PressIgnored:
        return;
    case RecordPlayback::PressPausesOrResumes:
        // Pause and resume go to the conference that plays, wherever the dispatcher is now.
        sendToPlayer(
            RecordPlayback::pausePlayCommand("MainAppFrameWindow3::PlayButtonPressed()", playConference),
            this, "pausePlayResult", QVariant());
        return;
    case RecordPlayback::PressStartsPlayback:
        break;
    }
    // A new playback always goes to the conference the dispatcher is in now; if there is none, a
    // message says so and nothing is sent.
    const QString conference = conferenceModel->currentDispatcherConference();
    if (conference.isEmpty()) {
        MessageBoxes::message(
            QStringLiteral("Вы должны войти в конференцию для возможности воспроизводить записи"));
        return;
    }
    const QString play =
        RecordPlayback::playCommand("MainAppFrameWindow3::PlayButtonPressed()", conference, recordFile);
    // The stop command is built only when the play command was built, so a single null check
    // covers a refusal by either builder.
    const QString stop =
        play.isNull() ? QString()
                      : RecordPlayback::stopCommand("MainAppFrameWindow3::PlayButtonPressed()", conference);
    if (stop.isNull()) {
        MessageBoxes::message(RecordPlayback::refusedPlayText(conference, recordFile));
        return;
    }
    // Remembered for pause, seek, stop and the event filter, which all address this conference
    // even if the dispatcher moves.
    playConference = conference;
    // Whatever the conference plays is stopped first; the stop's reply sends the play command.
    const quint64 start = playStart.begin();
    sendToPlayer(stop, this, "stopResult2", QVariantList{start, play});
}

// The context is the list [start token, play command] built in PlayButtonPressed.
void MainWindow::stopResult2(QString res, QVariant context)
{
    const QVariantList start = context.toList();
    // A start given up on its way plays nothing; the stop that gave it up tells how that went.
    if (!playStart.isCurrent(start.value(0).toULongLong()))
        return;
    // If the stop fails, the start is ended here, so a later press can try again.
    if (RecordPlayback::outcome(RecordPlayback::Stop, res) != RecordPlayback::Stopped) {
        playStart.end();
        failedPlayerCommand("stop", QStringLiteral("При попытке отмены воспроизведения возникла ошибка: "),
                            res);
        return;
    }
    sendToPlayer(start.value(1).toString(), this, "playFileResult", start.value(0));
}

// The context is the start token alone. A successful play resets the clock and a zero base,
// enables Stop and the slider, and starts the ticking.
void MainWindow::playFileResult(QString res, QVariant context)
{
    if (!playStart.isCurrent(context.toULongLong()))
        return;
    playStart.end();
    if (RecordPlayback::outcome(RecordPlayback::Play, res) != RecordPlayback::Playing) {
        failedPlayerCommand("play",
                            QStringLiteral("При попытке воспроизведения файла ") + recordFile +
                                QStringLiteral(" возникла ошибка: "),
                            res);
        return;
    }
    playClock.restart();
    playing = true;
    paused = false;
    setPlayButtonIcon(true);
    playBase = 0;
    stopButton->setEnabled(true);
    positionSlider->setEnabled(true);
    positionTimer.start();
}

// The Play button is re-enabled on any reply. A pause adds the time played since the last restart
// to playBase; a resume restarts the clock from that base.
void MainWindow::pausePlayResult(QString res, QVariant)
{
    playButton->setEnabled(true);
    switch (RecordPlayback::outcome(RecordPlayback::PausePlay, res)) {
    case RecordPlayback::Paused:
        paused = true;
        playBase += playClock.elapsed();
        setPlayButtonIcon(false);
        positionTimer.stop();
        recordSliderUpdate(-1);
        return;
    case RecordPlayback::Resumed:
        paused = false;
        setPlayButtonIcon(true);
        playClock.restart();
        positionTimer.start();
        return;
    default:
        failedPlayerCommand("pause_play",
                            QStringLiteral("При попытке остановки воспроизведения возникла ошибка: "), res);
    }
}

// Stop is disabled at once. RecordPlayback::stopSent decides from the playing flag and any pending
// start whether a command goes out at all.
void MainWindow::StopButtonPressed()
{
    stopButton->setEnabled(false);
    if (!RecordPlayback::stopSent(playing, playStart.pending()))
        return;
    // A playback on its way is given up: its replies change nothing, and this stop ends what it
    // may have started.
    playStart.end();
    // Until its reply the record counts as stopped for Play: the server has nothing left to pause.
    if (sendToPlayer(RecordPlayback::stopCommand("MainAppFrameWindow3::StopButtonPressed()", playConference),
                     this, "stopResult", QVariant()))
        ++stopsPending;
}

// Each reply lowers the count, whether the stop worked or not.
void MainWindow::stopResult(QString res, QVariant)
{
    --stopsPending;
    if (RecordPlayback::outcome(RecordPlayback::Stop, res) != RecordPlayback::Stopped) {
        // The record still plays: Stop stays at hand.
        stopButton->setEnabled(playing);
        failedPlayerCommand("stop", QStringLiteral("При попытке отмены воспроизведения возникла ошибка: "),
                            res);
        return;
    }
    // A successful stop resets the play state, puts the icon back to Play, and returns the slider
    // to 0 and disables it.
    paused = false;
    playing = false;
    setPlayButtonIcon(false);
    positionTimer.stop();
    recordSliderUpdate(0);
    positionSlider->setEnabled(false);
}

// posMS -1 means work out the position from the clock. For example, paused after 3000 ms from base
// 0 gives playBase 3000; 500 ms after resuming, the position is 3000 + 500 = 3500.
void MainWindow::recordSliderUpdate(qlonglong posMS)
{
    // The dispatcher holds the handle: the slider is theirs.
    if (positionSlider->isSliderDown())
        return;
    if (posMS == -1)
        posMS = playBase + (paused ? 0 : playClock.elapsed());
    positionSlider->setValue(RecordPlayback::sliderValue(posMS, recordDuration));
}

// The overload without an argument gives the 200 ms position ticks the position worked out from
// the clock.
void MainWindow::recordSliderUpdate()
{
    recordSliderUpdate(-1);
}

// The label text changes only once a second, so a slider that moves within the same second
// rewrites nothing.
void MainWindow::valueChangeForSlider(int value)
{
    const qint64 second = RecordPlayback::secondForValue(value, recordDuration);
    if (second == shownSecond)
        return;
    positionLabel->setText(RecordPlayback::positionText(recordStart, second, recordDuration));
    shownSecond = second;
}

void MainWindow::recordSliderReleased()
{
    // With nothing playing, a dragged handle snaps back to the start.
    if (!playing) {
        positionSlider->setValue(0);
        return;
    }
    // The target travels as the reply's context, so fileSeekResult can use it as the new base once
    // the server confirms the move.
    const qint64 target = RecordPlayback::seekTarget(positionSlider->value(), recordDuration);
    sendToPlayer(RecordPlayback::fileSeekCommand("MainAppFrameWindow3::recordSliderReleased()",
                                                 playConference, target),
                 this, "fileSeekResult", target);
}

void MainWindow::fileSeekResult(QString res, QVariant context)
{
    const qint64 target = context.toLongLong();
    qDebug().noquote() << "--> MainAppFrameWindow3::fileSeekResult():" << target << res;
    if (RecordPlayback::outcome(RecordPlayback::FileSeek, res) != RecordPlayback::Moved) {
        failedPlayerCommand("file_seek",
                            QStringLiteral("При попытке изменить позицию воспроизведения возникла ошибка: "),
                            res);
        return;
    }
    // The target becomes the base in the same milliseconds as playClock, and the clock restarts
    // from it.
    playBase = target;
    playClock.restart();
    recordSliderUpdate(-1);
}

void MainWindow::conferenceEvent(EventSocketClient::Event event)
{
    // RecordPlayback::eventMeaning matches the event against the conference that plays and the
    // file it plays. Events for other conferences or files fall under Unrelated and change
    // nothing.
    switch (RecordPlayback::eventMeaning(event, playConference, recordFile)) {
    case RecordPlayback::Started:
        setPlayButtonIcon(true);
        positionSlider->setEnabled(true);
        playing = true;
        return;
    case RecordPlayback::Ended:
        positionTimer.stop();
        stopButton->setEnabled(false);
        positionSlider->setEnabled(false);
        setPlayButtonIcon(false);
        recordSliderUpdate(0);
        paused = false;
        playing = false;
        return;
    case RecordPlayback::Unrelated:
        return;
    }
}

// Passing true shows the pause icon, which is the one used while a recording plays.
void MainWindow::setPlayButtonIcon(bool pause)
{
    const QString resource = QLatin1String(pause ? pauseIconResource : playIconResource);
    playButton->setIcon(pause ? pauseIcon : playIcon);
    playButton->setProperty("iconResource", resource);
}

// The command's name goes to the warning log together with the reply. The dispatcher sees the
// given text followed by the reply.
void MainWindow::failedPlayerCommand(const char *command, const QString &box, const QString &reply)
{
    qWarning().noquote()
        << QStringLiteral("conference %1 command returned error:").arg(QLatin1String(command)) << reply;
    MessageBoxes::message(box + reply);
}
