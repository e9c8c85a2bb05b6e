// SPDX-License-Identifier: GPL-3.0-or-later
// Playing a record into the dispatcher's conference from the records page: the real window over the
// record tables of MariaDB and the stand-in server's conference player, with FreeSWITCH's replies and
// events. The playback clock is the test's, so positions are exact; the 200 ms timer runs as it is.
#include "../records/RecordsDatabase.h"
#include "PlaybackClock.h"
#include "RecordsPage.h"
#include "TerminationSignals.h"
#include "TestEnv.h"
#include "VelmarDispatcher.h"

#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

const QDate day(2024, 3, 5);
const QString fileA = QStringLiteral("/var/lib/freeswitch/recordings/2024-03-05/0_1709632800.wav");
const QString fileB = QStringLiteral("/var/lib/freeswitch/recordings/2024-03-05/0_1709636400.wav");
const QString recordA = QStringLiteral("1001 - 1002"); // 10:00-10:10, fileA
const QString recordB = QStringLiteral("1001 - 1003"); // 11:00-11:05, fileB

const QString playing = QStringLiteral("pause stop slider timer");
const QString paused = QStringLiteral("play stop slider");
const QString stopped = QStringLiteral("play");

bool showsImage(const QIcon &icon, const QString &resource)
{
    const QImage drawn = QIcon(resource).pixmap(QSize(24, 24)).toImage();
    return !drawn.isNull() && icon.pixmap(QSize(24, 24)).toImage() == drawn;
}

} // namespace

class tst_playback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_TEST_SERVICE("TEST_DB_HOST"); }

    // Two conversations recorded on the server, the dispatcher in the primary conference, the first
    // record selected.
    void init()
    {
        now = 1000;
        PlaybackClock::setSourceForTesting([this] { return now; });
        page.reset(new RecordsPage);
        RecordsDatabase &db = page->db;
        QVERIFY2(db.open(), qPrintable(db.lastError()));
        QVERIFY2(db.createTables(), qPrintable(db.lastError()));
        const qint64 start = secondsAt(day, QTime(10, 0));
        QVERIFY(db.addConversation(1, start, start + 600, "1001", "1002", fileA));
        QVERIFY(db.addConversation(2, start + 3600, start + 3900, "1001", "1003", fileB));
        page->network.addSoundFile(fileA, 600000);
        page->network.addSoundFile(fileB, 300000, 16000);
        QVERIFY(page->open());
        QVERIFY(page->dispatcherJoins(QStringLiteral("0")));
        QVERIFY(page->search(QDateTime(day, QTime(9, 0)), QDateTime(day, QTime(13, 0))));
        QVERIFY(page->select(recordA));
        QCOMPARE(state(), stopped);
    }
    void cleanup()
    {
        page.reset();
        PlaybackClock::setSourceForTesting({});
    }

    // The server answers the player's commands through these slots, which it names.
    void replySlotsResolve()
    {
        for (const char *slot :
             {"playFileResult", "pausePlayResult", "stopResult", "stopResult2", "fileSeekResult"})
            QVERIFY2(page->window->metaObject()->indexOfSlot(QByteArray(slot) + "(QString,QVariant)") >= 0,
                     slot);
    }

    // Play stops whatever the conference plays, then plays the record; the position runs with the
    // clock, stands still while paused, follows a seek and goes back to the start on stop.
    void playPauseSeekStop()
    {
        startPlaying();
        QVERIFY(showsImage(page->find<QPushButton>(QStringLiteral("playButton"))->icon(),
                           QStringLiteral(":/Data/RecordPause.png")));
        now += 60000;
        QVERIFY(waitUntil([this] { return page->slider()->value() == 100000; }));
        QCOMPARE(page->label(QStringLiteral("positionLabel")),
                 QStringLiteral("05.03.2024 10:01:00 (1:00/10:00)"));

        int from = page->commandCount();
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return state() == paused; }));
        QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 pause_play"});
        now += 30000;
        QMetaObject::invokeMethod(page->window, "recordSliderUpdate");
        QCOMPARE(page->slider()->value(), 100000);

        // Play again resumes where it paused.
        from = page->commandCount();
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return state() == playing; }));
        QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 pause_play"});
        now += 6000;
        QVERIFY(waitUntil([this] { return page->slider()->value() == 110000; }));

        // While the dispatcher holds the handle the playback leaves it alone; letting go at half of
        // the ten minutes seeks to 300000 ms, and the server answers in samples.
        LogCapture log;
        from = page->commandCount();
        page->slider()->setSliderDown(true);
        page->slider()->setValue(500000);
        now += 5000;
        QMetaObject::invokeMethod(page->window, "recordSliderUpdate");
        QCOMPARE(page->slider()->value(), 500000);
        QCOMPARE(page->label(QStringLiteral("positionLabel")),
                 QStringLiteral("05.03.2024 10:05:00 (5:00/10:00)"));
        page->slider()->setSliderDown(false);
        QVERIFY(waitUntil([&log] {
            return !log.snapshot()
                        .filter("--> MainAppFrameWindow3::fileSeekResult(): 300000 +OK seek to position "
                                "2400000\n")
                        .isEmpty();
        }));
        QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 file_seek 300000"});
        QCOMPARE(page->slider()->value(), 500000);
        now += 60000;
        QVERIFY(waitUntil([this] { return page->slider()->value() == 600000; }));

        from = page->commandCount();
        page->press(QStringLiteral("stopButton"));
        QVERIFY(waitUntil([this] { return state() == stopped; }));
        QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 stop"});
        QCOMPARE(page->slider()->value(), 0);
        QCOMPARE(page->network.playingFile(QStringLiteral("0")), QString());
        QVERIFY(page->boxes.isEmpty());

        // Stopped, a released slider goes back to the start and nothing is sent.
        from = page->commandCount();
        page->slider()->setSliderDown(true);
        page->slider()->setValue(500000);
        page->slider()->setSliderDown(false);
        QCOMPARE(page->slider()->value(), 0);
        QVERIFY(roundTrip());
        QCOMPARE(page->playerCommands(from), QStringList());
    }

    // The file ends on the server: when the test says so, or when its length has played.
    void playbackEnds()
    {
        startPlaying();
        now += 120000;
        QVERIFY(waitUntil([this] { return page->slider()->value() == 200000; }));
        page->network.finishPlayback(QStringLiteral("0"));
        QVERIFY(waitUntil([this] { return state() == stopped; }));
        QCOMPARE(page->slider()->value(), 0);

        page->network.addSoundFile(fileA, 300);
        startPlaying();
        QVERIFY(waitUntil([this] { return state() == stopped; }));
        QVERIFY(page->find(QStringLiteral("playButton"))->isEnabled());
        QVERIFY(page->boxes.isEmpty());
    }

    // Another console stops the player of the dispatcher's conference and plays the record there
    // again: the server's play-file-done and play-file events alone move the panel, and Play then
    // pauses what the server plays.
    void serverEventsMoveThePanel()
    {
        startPlaying();
        now += 60000;
        QVERIFY(waitUntil([this] { return page->slider()->value() == 100000; }));
        QVERIFY(otherConsole(QStringLiteral("api conference 0 stop")));
        QVERIFY(waitUntil([this] { return state() == stopped; }));
        QCOMPARE(page->slider()->value(), 0);

        QVERIFY(otherConsole("api conference 0 play " + fileA));
        QVERIFY(waitUntil([this] { return state() == QLatin1String("pause slider"); }));
        const int from = page->commandCount();
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return state() == QLatin1String("play slider"); }));
        QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 pause_play"});
        QVERIFY(page->boxes.isEmpty());
    }

    // The end of another conference's file, or of another file, changes nothing.
    void otherPlaybackEnds_data()
    {
        QTest::addColumn<QString>("conference");
        QTest::addColumn<QString>("file");
        QTest::newRow("another conference") << "5" << fileA;
        QTest::newRow("another file") << "0" << fileB;
    }
    void otherPlaybackEnds()
    {
        QFETCH(QString, conference);
        QFETCH(QString, file);
        startPlaying();
        serverFires(QStringLiteral("play-file-done"), conference, file);
        QCOMPARE(state(), playing);
        QCOMPARE(page->network.playingFile(QStringLiteral("0")), fileA);
    }

    // A file the server cannot open: the box with its answer, and the event that announces the
    // file with its error does not start a playback.
    void fileNotFound()
    {
        const qint64 start = secondsAt(day, QTime(12, 0));
        QVERIFY(page->db.addConversation(3, start, start + 60, "1002", "1003",
                                         QStringLiteral("/rec/missing.wav")));
        QVERIFY(page->search(QDateTime(day, QTime(9, 0)), QDateTime(day, QTime(13, 0))));
        QVERIFY(page->select(QStringLiteral("1002 - 1003")));
        LogCapture log;
        QSignalSpy events(page->console.link, &EventSocketClient::conferenceEvent);
        const int from = page->commandCount();
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return !page->boxes.isEmpty(); }));
        const QString reply = QStringLiteral("-ERR (play) File: /rec/missing.wav not found.\n");
        QCOMPARE(page->boxTexts(),
                 QStringList{"При попытке воспроизведения файла /rec/missing.wav возникла ошибка: " + reply});
        const MessageBoxes::Box &box = page->boxes.first();
        QVERIFY(box.icon == QMessageBox::NoIcon && box.title.isEmpty() && box.buttons == QMessageBox::Ok &&
                box.defaultButton == QMessageBox::Ok);
        QVERIFY(log.contains("conference play command returned error: " + reply));
        QCOMPARE(page->playerCommands(from),
                 (QStringList{"api conference 0 stop", "api conference 0 play /rec/missing.wav"}));
        QVERIFY(waitUntil([&events] {
            return !events.isEmpty() &&
                   events.last().first().value<EventSocketClient::Event>().contains("Error");
        }));
        QCoreApplication::sendPostedEvents(page->window, QEvent::MetaCall);
        QCOMPARE(state(), stopped);
    }

    // The server no longer knows the conference: the stop before playing fails, nothing is played.
    void stopBeforePlayingFails()
    {
        QList<FreeSwitchNetwork::Conference> &running = page->network.conferences();
        for (int i = running.size() - 1; i >= 0; --i)
            if (running.at(i).name == QLatin1String("0"))
                running.removeAt(i);
        const int from = page->commandCount();
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return !page->boxes.isEmpty(); }));
        QCOMPARE(
            page->boxTexts(),
            QStringList{"При попытке отмены воспроизведения возникла ошибка: -ERR Conference 0 not found\n"});
        QVERIFY(roundTrip());
        QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 stop"});
        QCOMPARE(state(), stopped);
    }

    // The conference ended on the server while the record played: pause and stop fail with the
    // server's answer and the playback stays as it was, Stop still at hand.
    void conferenceEndedWhilePlaying()
    {
        startPlaying();
        page->network.destroyConference(QStringLiteral("0"));
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return page->boxes.size() == 1; }));
        page->press(QStringLiteral("stopButton"));
        QVERIFY(waitUntil([this] { return page->boxes.size() == 2; }));
        QCOMPARE(page->boxTexts(),
                 (QStringList{
                     "При попытке остановки воспроизведения возникла ошибка: -ERR Conference 0 not found\n",
                     "При попытке отмены воспроизведения возникла ошибка: -ERR Conference 0 not found\n"}));
        QCOMPARE(state(), playing);
    }

    // No answer (the link is down) fails pause like any other answer.
    void noAnswer()
    {
        startPlaying();
        page->signOut();
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return !page->boxes.isEmpty(); }));
        QCOMPARE(page->boxTexts(), QStringList{"При попытке остановки воспроизведения возникла ошибка: "});
        QCOMPARE(state(), playing);
    }

    // The file ended a moment before the dispatcher let go of the slider: the seek finds nothing
    // playing and says so; the end of the file has stopped the playback.
    void seekAfterTheEnd()
    {
        startPlaying();
        page->network.finishPlayback(QStringLiteral("0"));
        const int from = page->commandCount();
        page->slider()->setSliderDown(true);
        page->slider()->setValue(500000);
        page->slider()->setSliderDown(false);
        QVERIFY(waitUntil([this] { return !page->boxes.isEmpty(); }));
        QCOMPARE(
            page->boxTexts(),
            QStringList{"При попытке изменить позицию воспроизведения возникла ошибка: -ERR no reply\n"});
        QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 file_seek 300000"});
        QCOMPARE(state(), stopped);
        QCOMPARE(page->slider()->value(), 0);
    }

    // A new search while a record plays empties the list, which stops the playback and empties the
    // panel.
    void searchWhilePlaying()
    {
        startPlaying();
        now += 60000;
        QVERIFY(waitUntil([this] { return page->slider()->value() == 100000; }));
        const int from = page->commandCount();
        QVERIFY(page->search(QDateTime(day, QTime(9, 0)), QDateTime(day, QTime(13, 0))));
        for (const char *name : {"recordTitleLabel", "recordDateLabel", "recordTimeLabel", "positionLabel"})
            QCOMPARE(page->label(QLatin1String(name)), QString());
        QCOMPARE(page->label(QStringLiteral("recordStartLabel")), QStringLiteral("00:00"));
        QVERIFY(!page->find(QStringLiteral("playButton"))->isEnabled());
        QCOMPARE(page->slider()->value(), 0);
        // The stop's reply and the end of the file leave the emptied panel empty.
        QVERIFY(waitUntil([this] { return state() == stopped; }));
        QVERIFY(roundTrip());
        QCoreApplication::sendPostedEvents(page->window, QEvent::MetaCall);
        QCOMPARE(page->label(QStringLiteral("positionLabel")), QString());
        QCOMPARE(page->slider()->value(), 0);
        QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 stop"});
        QCOMPARE(page->network.playingFile(QStringLiteral("0")), QString());
        QCOMPARE(page->listed(), (QStringList{recordA, recordB}));
    }

    // Another record selected while one plays: the playback is stopped and the new record plays next.
    void anotherRecordWhilePlaying()
    {
        startPlaying();
        const int from = page->commandCount();
        QVERIFY(page->select(recordB));
        QVERIFY(waitUntil([this] { return state() == stopped; }));
        QCOMPARE(page->label(QStringLiteral("positionLabel")),
                 QStringLiteral("05.03.2024 11:00:00 (0:00/5:00)"));
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return state() == playing; }));
        QCOMPARE(page->playerCommands(from), (QStringList{"api conference 0 stop", "api conference 0 stop",
                                                          "api conference 0 play " + fileB}));
        QCOMPARE(page->network.playingFile(QStringLiteral("0")), fileB);
    }

    // Two quick presses of Play start one playback: the second press comes while the first one's
    // stop and play are on their way and does nothing. When the file ends nothing plays any more.
    void quickPresses()
    {
        const int from = page->commandCount();
        page->press(QStringLiteral("playButton"));
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return state() == playing; }));
        QVERIFY(roundTrip());
        QCOMPARE(page->playerCommands(from),
                 (QStringList{"api conference 0 stop", "api conference 0 play " + fileA}));
        page->network.finishPlayback(QStringLiteral("0"));
        QVERIFY(waitUntil([this] { return state() == stopped; }));
        QCOMPARE(page->network.playingFile(QStringLiteral("0")), QString());
        QVERIFY(page->boxes.isEmpty());
    }

    // Play pressed right after Stop, before the stop's reply (held back with the server's events):
    // the record starts again, once, however often Play is pressed meanwhile; nothing is paused and
    // no box is shown.
    void playRightAfterStop()
    {
        startPlaying();
        now += 60000;
        QVERIFY(waitUntil([this] { return page->slider()->value() == 100000; }));
        QVERIFY(roundTrip()); // no keep-alive goes out before the commands
        const int from = page->commandCount();
        page->server.setWithholdReplies(true);
        page->server.setWithholdEvents(true);
        page->press(QStringLiteral("stopButton"));
        QVERIFY(waitUntil([this, from] { return page->playerCommands(from).size() == 1; }));
        page->press(QStringLiteral("playButton"));
        page->press(QStringLiteral("playButton"));
        QCoreApplication::sendPostedEvents(page->console.link, QEvent::MetaCall);
        QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 stop"});
        page->server.setWithholdReplies(false);
        page->server.setWithholdEvents(false);
        page->server.releaseWithheld();
        QVERIFY(waitUntil([this] { return state() == playing || !page->boxes.isEmpty(); }));
        QVERIFY(roundTrip());
        QCoreApplication::sendPostedEvents(page->window, QEvent::MetaCall);
        QCOMPARE(page->boxTexts(), QStringList());
        QCOMPARE(state(), playing);
        QCOMPARE(page->playerCommands(from), (QStringList{"api conference 0 stop", "api conference 0 stop",
                                                          "api conference 0 play " + fileA}));
        QCOMPARE(page->network.playingFile(QStringLiteral("0")), fileA);
        QCOMPARE(page->slider()->value(), 0);

        // Stop and Play now work as before: Play pauses the new playback.
        const int next = page->commandCount();
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return state() == paused; }));
        QCOMPARE(page->playerCommands(next), QStringList{"api conference 0 pause_play"});
        QVERIFY(page->boxes.isEmpty());
    }

    // Another record selected while the playback that Play started is on its way (its replies and
    // the server's events held back): the playback is given up and stopped, the panel shows the new
    // record stopped, and the new record then plays.
    void anotherRecordWhileStarting_data()
    {
        QTest::addColumn<bool>("playSent");
        QTest::newRow("before the stop's reply") << false;
        QTest::newRow("before the play's reply") << true;
    }
    void anotherRecordWhileStarting()
    {
        QFETCH(bool, playSent);
        QVERIFY(roundTrip()); // no keep-alive goes out before Play's commands
        const int from = page->commandCount();
        page->server.setWithholdReplies(true);
        page->server.setWithholdEvents(true);
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this, from] { return page->playerCommands(from).size() == 1; }));
        if (playSent) {
            page->server.releaseWithheld();
            QVERIFY(waitUntil([this, from] { return page->playerCommands(from).size() == 2; }));
            QCOMPARE(page->network.playingFile(QStringLiteral("0")), fileA);
        }
        // The click changes the selection at once; the new record's recording comes from the database.
        QSignalSpy arrived(recordModel, &RecordListModel::recordingTime);
        WindowFixture::clickRow(page->find<RecordListView>(QStringLiteral("recordView")),
                                recordModel->index(page->listed().indexOf(recordB), 0));
        page->server.setWithholdReplies(false);
        page->server.setWithholdEvents(false);
        page->server.releaseWithheld();
        QVERIFY(waitUntil([&arrived] { return !arrived.isEmpty(); }));
        QVERIFY(roundTrip());
        QVERIFY(roundTrip()); // the replies and the events they caused are in
        QCoreApplication::sendPostedEvents(page->window, QEvent::MetaCall);
        QCOMPARE(state(), stopped);
        QCOMPARE(page->network.playingFile(QStringLiteral("0")), QString());
        const QStringList sent = page->playerCommands(from);
        QCOMPARE(sent.filter(QStringLiteral(" play ")),
                 playSent ? QStringList{"api conference 0 play " + fileA} : QStringList());
        QCOMPARE(sent.last(), QStringLiteral("api conference 0 stop"));
        QCOMPARE(page->label(QStringLiteral("positionLabel")),
                 QStringLiteral("05.03.2024 11:00:00 (0:00/5:00)"));
        QVERIFY(page->boxes.isEmpty());

        startPlaying(fileB);
    }

    // Play waits for the selected record's recording: pressed before it has arrived, it would play
    // the record left.
    void playWaitsForTheRecording()
    {
        QSignalSpy arrived(recordModel, &RecordListModel::recordingTime);
        const int from = page->commandCount();
        WindowFixture::clickRow(page->find<RecordListView>(QStringLiteral("recordView")),
                                recordModel->index(page->listed().indexOf(recordB), 0));
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([&arrived] { return !arrived.isEmpty(); }));
        QVERIFY(roundTrip());
        QCOMPARE(page->playerCommands(from), QStringList());
        startPlaying(fileB);
    }

    // Closing the window stops what it plays: a playback running or paused, and one whose play is
    // still on its way; and so does a termination signal (a shutdown's SIGTERM), which closes the
    // window as the dispatcher would.
    void closingTheWindow_data()
    {
        QTest::addColumn<QString>("playback");
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("playing") << "playing" << false;
        QTest::newRow("paused") << "paused" << false;
        QTest::newRow("play on its way") << "starting" << false;
        QTest::newRow("playing, SIGTERM") << "playing" << true;
    }
    void closingTheWindow()
    {
        QFETCH(QString, playback);
        QFETCH(bool, bySignal);
        if (playback == QLatin1String("starting")) {
            QVERIFY(roundTrip()); // no keep-alive goes out before Play's commands
            const int from = page->commandCount();
            page->server.setWithholdReplies(true);
            page->press(QStringLiteral("playButton"));
            QVERIFY(waitUntil([this, from] { return page->playerCommands(from).size() == 1; }));
            page->server.releaseWithheld();
            QVERIFY(waitUntil([this, from] { return page->playerCommands(from).size() == 2; }));
        } else {
            startPlaying();
            if (playback == QLatin1String("paused")) {
                page->press(QStringLiteral("playButton"));
                QVERIFY(waitUntil([this] { return state() == paused; }));
            }
        }
        QCOMPARE(page->network.playingFile(QStringLiteral("0")), fileA);
        const int from = page->commandCount();
        if (bySignal) {
            // The window of a period, as the entry point shows it, and the entry point's answer to a
            // termination signal.
            mainWindowShown = true;
            TerminationSignals termination;
            connect(&termination, &TerminationSignals::arrived, &termination, &VelmarDispatcher::endOnSignal);
            std::raise(SIGTERM);
            const bool closed = waitUntil([this] { return !page->window->isVisible(); });
            mainWindowShown = false;
            QVERIFY2(closed, "the window is still open after the signal");
            QVERIFY(waitUntil([this] { return page->network.playingFile(QStringLiteral("0")).isEmpty(); }));
            QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 stop"});
        }
        page->closeWindow();
        page->server.setWithholdReplies(false);
        page->server.releaseWithheld();
        QVERIFY(waitUntil([this] { return page->network.playingFile(QStringLiteral("0")).isEmpty(); }));
        QCOMPARE(page->playerCommands(from), QStringList{"api conference 0 stop"});
    }

    // The conference a record plays into is chosen when it starts: pause and stop go there even
    // after the dispatcher has moved on; the next playback goes where the dispatcher is then.
    void playsIntoTheConferenceWhereItStarted()
    {
        startPlaying();
        QVERIFY(page->dispatcherLeaves(QStringLiteral("0")));
        QVERIFY(page->dispatcherJoins(QStringLiteral("5")));
        const int from = page->commandCount();
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return state() == paused; }));
        page->press(QStringLiteral("stopButton"));
        QVERIFY(waitUntil([this] { return state() == stopped; }));
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return state() == playing; }));
        QCOMPARE(page->playerCommands(from),
                 (QStringList{"api conference 0 pause_play", "api conference 0 stop", "api conference 5 stop",
                              "api conference 5 play " + fileA}));
        QCOMPARE(page->network.playingFile(QStringLiteral("5")), fileA);
    }

    void notInAConference()
    {
        QVERIFY(page->dispatcherLeaves(QStringLiteral("0")));
        const int from = page->commandCount();
        page->press(QStringLiteral("playButton"));
        QCOMPARE(page->boxTexts(),
                 QStringList{"Вы должны войти в конференцию для возможности воспроизводить записи"});
        QVERIFY(roundTrip());
        QCOMPARE(page->playerCommands(from), QStringList());
        QCOMPARE(state(), stopped);
    }

    // A file name from the database that could add an argument or a command, or none at all, is
    // refused: a warning line, a box that says why, and nothing reaches the server.
    void hostileFileName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("why");
        QTest::newRow("blank") << "/rec/a b.wav"
                               << "путь к файлу «/rec/a b.wav» содержит пробел";
        QTest::newRow("second command")
            << "/rec/a.wav\n\napi shutdown"
            << "путь к файлу «/rec/a.wav<U+000A><U+000A>api shutdown» содержит непечатаемый символ U+000A";
        QTest::newRow("expansion") << "/rec/${base_dir}.wav"
                                   << "путь к файлу «/rec/${base_dir}.wav» содержит символ «$»";
        QTest::newRow("empty") << ""
                               << "у записи нет файла";
    }
    void hostileFileName()
    {
        QFETCH(QString, file);
        QFETCH(QString, why);
        const qint64 start = secondsAt(day, QTime(12, 0));
        QVERIFY(page->db.addConversation(3, start, start + 60, "1002", "1003", file));
        QVERIFY(page->search(QDateTime(day, QTime(9, 0)), QDateTime(day, QTime(13, 0))));
        QVERIFY(page->select(QStringLiteral("1002 - 1003")));
        LogCapture log;
        const int from = page->commandCount();
        page->press(QStringLiteral("playButton"));
        QVERIFY(roundTrip());
        QCOMPARE(page->playerCommands(from), QStringList());
        QCOMPARE(
            log.lines.filter(QStringLiteral("MainAppFrameWindow3::PlayButtonPressed(): refused file path "))
                .size(),
            1);
        QCOMPARE(state(), stopped);
        QCOMPARE(page->boxTexts(), QStringList{"Запись не может быть воспроизведена: " + why});
    }

private:
    // The player as the dispatcher sees it: the button's image, and which of Stop, the slider and
    // the position timer are live.
    QString state() const
    {
        QStringList out;
        const bool pause = page->find(QStringLiteral("playButton"))->property("iconResource").toString() ==
                           QLatin1String(":/Data/RecordPause.png");
        out << (pause ? QStringLiteral("pause") : QStringLiteral("play"));
        if (page->find(QStringLiteral("stopButton"))->isEnabled())
            out << QStringLiteral("stop");
        if (page->slider()->isEnabled())
            out << QStringLiteral("slider");
        if (page->find<QTimer>(QStringLiteral("positionTimer"))->isActive())
            out << QStringLiteral("timer");
        return out.join(QLatin1Char(' '));
    }

    // Play pressed with a record selected (the first one unless told) and nothing playing.
    void startPlaying(const QString &file = fileA)
    {
        const int from = page->commandCount();
        page->press(QStringLiteral("playButton"));
        QVERIFY(waitUntil([this] { return state() == playing; }));
        QCOMPARE(page->playerCommands(from),
                 (QStringList{"api conference 0 stop", "api conference 0 play " + file}));
        QCOMPARE(page->network.playingFile(QStringLiteral("0")), file);
        QCOMPARE(page->slider()->value(), 0);
    }

    // A command of another console, sent over the test's own connection, answered with success.
    bool otherConsole(const QString &command)
    {
        ReplyRecorder recorder;
        page->console.link->sendRequest(command + QStringLiteral("\n\n"), &recorder, "reply", QVariant());
        return waitUntil([&recorder] { return !recorder.replies.isEmpty(); }) &&
               recorder.texts().first().startsWith(QLatin1String("+OK"));
    }

    // A request of the test's own answered: whatever the window sent before it has reached the server.
    bool roundTrip()
    {
        ReplyRecorder recorder;
        page->console.link->sendRequest(QStringLiteral("api version\n\n"), &recorder, "reply", QVariant());
        return waitUntil([&recorder] { return !recorder.replies.isEmpty(); });
    }

    // The server fires a player event, and the window has handled it.
    void serverFires(const QString &action, const QString &conference, const QString &file)
    {
        QSignalSpy events(page->console.link, &EventSocketClient::conferenceEvent);
        FreeSwitchStandIn::Event event;
        event.name = QStringLiteral("CUSTOM");
        event.subclass = QStringLiteral("conference::maintenance");
        for (const auto &header : FreeSwitchNetwork::playEventHeaders(
                 action, conference, page->network.domain(), 1, file,
                 {{"seconds", "1"}, {"milliseconds", "1000"}, {"samples", "8000"}}))
            event.add(header.first, header.second);
        page->server.pushEvent(event);
        QVERIFY(waitUntil([&events] { return !events.isEmpty(); }));
        QCoreApplication::sendPostedEvents(page->window, QEvent::MetaCall);
    }

    qint64 now = 1000;
    std::unique_ptr<RecordsPage> page;
};

QTEST_MAIN(tst_playback)
#include "tst_playback.moc"
