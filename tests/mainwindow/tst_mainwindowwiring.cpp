// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's connections as one table: every row's sender sends its signal and the row's
// receiver shows the effect of its slot, at once for a direct connection, only after event
// processing for a queued one, and in the SSH worker's thread for the worker's rows.
#include "ConferenceListModel.h"
#include "ConferenceListView.h"
#include "ConferenceParticipantsModel.h"
#include "ConferenceParticipantsView.h"
#include "ConnectionModes.h"
#include "DispatcherCommand.h"
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "MainWindow.h"
#include "RecordListModel.h"
#include "RecordListView.h"
#include "SSHCommands.h"
#include "SipAgent.h"
#include "TelephoneNumberDlg.h"
#include "UserListModel.h"
#include "UserListView.h"
#include "WindowFixture.h"
#include "XMLConfig.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString serverSilent = QStringLiteral("Нет ответа от сервера FreeSwitch");
const QString someWarning =
    QStringLiteral("Пользователь \"Борис\" <2001@127.0.0.1> не зарегистрирован в сети");

// The thread in which the SSH worker answered, and which answer it gave.
struct WorkerAnswers
{
    // The lock is needed because recordWorker's lambdas have no context object, so they run in
    // whichever thread emits the worker's signals, while the test reads the list from the main
    // thread.
    QMutex lock;
    // Each entry pairs the thread that was current when the answer came with a short word for its
    // kind; wiring compares every recorded thread with the window's worker thread.
    QList<QPair<QThread *, QString>> answers;
    // Called from the worker's signals, so QThread::currentThread() here is the emitting thread,
    // which is the thread being checked.
    void add(const QString &what)
    {
        QMutexLocker locker(&lock);
        answers.append(qMakePair(QThread::currentThread(), what));
    }
    // Returns a copy made under the lock, so the caller can iterate while the worker keeps
    // appending; entries stay in the list until clear() is called.
    QList<QPair<QThread *, QString>> taken()
    {
        QMutexLocker locker(&lock);
        return answers;
    }
    // Emptied whenever a window is opened or reset, so one row never sees another row's answers.
    void clear()
    {
        QMutexLocker locker(&lock);
        answers.clear();
    }
};

// One connection of the window's table. send and effect must be set, while prepare may be null.
// wiring calls effect before and after send, so prepare must leave the effect absent or the row
// fails.
struct Row
{
    // Everything the row needs before its signal: the state its effect is told apart from.
    std::function<void(WindowFixture &)> prepare;
    // Sends the row's signal as its sender does.
    std::function<void(WindowFixture &)> send;
    // Whether the receiver shows the slot's effect.
    std::function<bool(WindowFixture &)> effect;
    // Decides how wiring checks the effect after send returns. The default, Direct, applies to
    // every row that names no timing.
    enum Timing
    {
        // The effect is checked once, right after send, with no event processing in between.
        Direct,     // before the signal returns
        // The effect must still be absent right after send, and is then polled like Eventually.
        // This catches a queued connection that was made direct.
        Queued,     // only after the signal has returned, once events are processed
        // Nothing is checked right after send; the effect is polled for up to 30 seconds while
        // events are processed.
        Eventually, // after event processing (the warning panel keeps a warning shown for a while)
        // Polled like Eventually, then every recorded worker answer must have come from the
        // window's worker thread.
        Worker      // in the SSH worker's thread
    } timing = Direct;
    // The row needs a window of its own: it leaves behind what the shared window cannot take back.
    bool ownWindow = false;
};

// The main page stack. The toolbar rows expect index 0 for conferences, 1 for records, 3 for
// settings and 4 for the phone book.
QStackedWidget *pages(WindowFixture &f)
{
    return f.find<QStackedWidget>(QStringLiteral("pageStack"));
}
// The stack that switches between the plain bar (index 0) and the filter bar (index 1), as the
// filter rows check.
QStackedWidget *filterBars(WindowFixture &f)
{
    return f.find<QStackedWidget>(QStringLiteral("filterStack"));
}
// The subscriber list, looked up by object name as UserListView for its filter and its
// show-unregistered calls.
UserListView *userView(WindowFixture &f)
{
    return f.find<UserListView>(QStringLiteral("userView"));
}
QString uri(const char *id)
{
    return QLatin1String(id) + QStringLiteral("@127.0.0.1");
}
// The same object that userView finds, taken as a QTreeView for row hiding, expansion and
// collapse.
QTreeView *tree(WindowFixture &f)
{
    return f.find<QTreeView>(QStringLiteral("userView"));
}
// The warning panel. Its visibility and whole text are what warningShown checks.
QLabel *panel(WindowFixture &f)
{
    return f.find<QLabel>(QStringLiteral("errorPanel"));
}
// The line that the filter rows type into and send Escape to.
QLineEdit *filterLine(WindowFixture &f)
{
    return f.find<QLineEdit>(QStringLiteral("filterLine"));
}

// Whether the unregistered subscriber's row under its group is hidden.
bool borisHidden(WindowFixture &f)
{
    // Searches from the first top-level index recursively with an exact match, with at most one
    // hit, so a subscriber nested under a group is still found.
    const QModelIndexList rows =
        f.console.users->match(f.console.users->index(0, 0), UserListModel::UriRole,
                               QStringLiteral("2001@127.0.0.1"), 1, Qt::MatchExactly | Qt::MatchRecursive);
    // An address that is not found counts as not hidden. Hiding is per parent in a tree, so the
    // row is tested under its own parent.
    return !rows.isEmpty() && tree(f)->isRowHidden(rows.first().row(), rows.first().parent());
}

// True when any top-level row, that is any group, is expanded; the keyReceiver row collapses all
// of them first so this starts false.
bool anyGroupExpanded(WindowFixture &f)
{
    // Only top-level rows are visited; expansion of nested rows is not looked at.
    for (int row = 0; row < f.console.users->rowCount(); ++row)
        if (tree(f)->isExpanded(f.console.users->index(row, 0)))
            return true;
    return false;
}

// Opens the filter bar first, so the filter line is shown when the keys reach it, as they would
// for a user.
void typeFilter(WindowFixture &f, const QString &text)
{
    f.press(QStringLiteral("filterButton"));
    QTest::keyClicks(filterLine(f), text);
}

// A member row of the primary conference in this state.
void addMember(WindowFixture &w, const QString &address, int state)
{
    // Conference 0 is the primary one, whose members the calling effect also searches.
    const auto members = w.console.conferences->participantsModelAt(0);
    // Appends an empty row at the end; the next call fills that last row.
    members->insertRow(members->rowCount());
    // State, URI and member id are written in one call on column 0, which is where findMember and
    // findRow look.
    members->setItemData(members->index(members->rowCount() - 1, 0),
                         {{ConferenceParticipantsModel::StateRole, state},
                          {ConferenceParticipantsModel::UriRole, address},
                          {ConferenceParticipantsModel::MemberIdRole, QStringLiteral("virtual")}});
}

// The worker's answer reaches the fixture's record, wherever the worker runs.
void recordWorker(WorkerAnswers &answers)
{
    // These connections capture answers by reference, so the WorkerAnswers passed in must outlive
    // the worker's emissions. The test passes its member, which lives as long as the test object.
    QObject::connect(sshWorker, &SSHCommands::FileLoaded, [&answers] { answers.add("loaded"); });
    QObject::connect(sshWorker, &SSHCommands::FileSaved, [&answers] { answers.add("saved"); });
    QObject::connect(sshWorker, &SSHCommands::FileDeleted, [&answers] { answers.add("deleted"); });
    QObject::connect(sshWorker, &SSHCommands::FileLoadSaveError, [&answers] { answers.add("error"); });
    QObject::connect(sshWorker, &SSHCommands::SSHKeyChanged, [&answers] { answers.add("key"); });
}

} // namespace

// One fixture serves the whole run. rows and names are filled once in initTestCase, and init,
// cleanup and wiring look a row up by the current data tag, which is the row's name.
class tst_mainwindowwiring : public QObject
{
    Q_OBJECT

private slots:
    // The order of steps matters: the fixture first, then the subscribers, then sign-in, then the
    // config changes that only later windows read, then the table.
    void initTestCase()
    {
        // The fixture owns the window and the console models that every row reaches through
        // WindowFixture.
        f.reset(new WindowFixture);
        // Three subscribers, among them 2001, whom borisHidden looks for, and 2002, whom the
        // filter rows type.
        f->network.addSubscribers(
            {"100|Диспетчер|Смена|1|dispatcher", "2001|Борис|Альфа|0|", "2002|Анна|Альфа|1|"});
        // Every later step needs a signed-in console; if sign-in fails, the whole test case stops
        // here.
        QVERIFY(f->signIn());
        // The worker's requests fail at once: nothing listens for SSH there.
        config.LoginHost = QStringLiteral("127.0.0.2");
        // The alarm is not what the rows check: its device stays unopened, which makes a window
        // quick to build.
        config.AlarmSound = false;
        // Filled once; wiring_data and tableIsComplete both read names in the order add() was
        // called.
        buildTable();
    }
    // Destroys the fixture, and with it any window still open, before the application ends.
    void cleanupTestCase() { f.reset(); }
    // The rows share one window, put back between them as a new one starts (resetWindow); a row
    // that leaves what no reset can take back (a timer of its own, an open dialog, a queued
    // warning) has a window of its own, as have a failed row's successor and the other tests.
    void init()
    {
        // Dropping the capture makes logged() false until a row's prepare starts a new one, so no
        // row sees an earlier row's lines.
        log.reset();
        // The dispatcherCallError row switches to Permanent in its prepare, so every test starts
        // from Automatic again.
        config.SwitchToConference = ConnectionModes::Automatic;
        // Tests without data have an empty tag, and value() then gives a default Row whose
        // ownWindow is false.
        const Row row = rows.value(QString::fromUtf8(QTest::currentDataTag()));
        // Only wiring rows ever share a window; every other test function gets one of its own.
        const bool shared = QTest::currentTestFunction() == QByteArray("wiring") && !row.ownWindow;
        // The shared window is reused only when one exists and the previous test did not ask for a
        // fresh one. freshWindowNext starts true, so the first test always opens a window.
        if (f->window && shared && !freshWindowNext) {
            // Returning here skips recordWorker, so the connections made when this window was
            // opened keep feeding workerAnswers and are not doubled.
            resetWindow();
            return;
        }
        // A new window gets its worker answers emptied and the worker's signals connected again to
        // the record.
        f->openWindow();
        workerAnswers.clear();
        recordWorker(workerAnswers);
        // Cleared only after a real open, so the next shared row may reuse this window.
        freshWindowNext = false;
    }
    // Decides whether the next test may reuse this window; a window left unshared is closed here
    // at once.
    void cleanup()
    {
        const Row row = rows.value(QString::fromUtf8(QTest::currentDataTag()));
        // Any other test function, a row with its own window, or a failed row all force the next
        // test onto a new window.
        if (QTest::currentTestFunction() != QByteArray("wiring") || row.ownWindow ||
            QTest::currentTestFailed())
            freshWindowNext = true;
        // Also true when an earlier cleanup set the flag and no open has cleared it since.
        if (freshWindowNext)
            f->closeWindow();
    }

    // The window's table holds the rows tested here, in this order.
    void tableIsComplete() { QCOMPARE(MainWindow::wiringDescriptions(), names); }

    // One data row per table name, tagged with the name itself, which is how init and cleanup find
    // the row again.
    void wiring_data()
    {
        // The column holds an index into names, not the name; the tag carries the name.
        QTest::addColumn<int>("row");
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(qPrintable(names.at(i))) << i;
    }
    void wiring()
    {
        QFETCH(int, row);
        // Looked up by name; a missing name gives a default Row with no send, which the next check
        // reports.
        const Row &r = rows.value(names.at(row));
        QVERIFY2(r.send, "no test for this row");
        // A window that failed to make any connection would make every row meaningless, so this is
        // checked first.
        QVERIFY(f->window->wiringFailures().isEmpty());
        if (r.prepare)
            r.prepare(*f);
        // Stops a row from passing when its prepare, or a previous row, has already produced the
        // effect.
        QVERIFY2(!r.effect(*f), "the effect is there before the signal");
        r.send(*f);
        // Direct rows end here after a single check.
        if (r.timing == Row::Direct) {
            QVERIFY(r.effect(*f));
            return;
        }
        // For example, a conferenceEvent row whose slot ran during emit would fail here, before
        // any polling.
        if (r.timing == Row::Queued)
            QVERIFY2(!r.effect(*f), "a queued slot ran before the signal returned");
        // QTRY_VERIFY_WITH_TIMEOUT processes events between tries, which is what lets queued and
        // worker slots run.
        QTRY_VERIFY_WITH_TIMEOUT(r.effect(*f), 30000);
        // Answers that the worker gives come from its own thread.
        for (const auto &answer : workerAnswers.taken())
            QCOMPARE(answer.first, f->window->workerThread());
    }

    // A row that cannot be made is listed and logged, and the others are made all the same.
    void failedConnectionIsReported()
    {
        // The window must be rebuilt, because connections are made while the window is
        // constructed.
        f->closeWindow();
        LogCapture log;
        // With the global client set to null, every row whose sender is the event-socket client
        // has no sender while the window is built.
        EventSocketClient *link = esl;
        esl = nullptr;
        f->openWindow();
        // Restored right after the build, so later tests see the client again; the new window
        // still holds the connections it failed to make.
        esl = link;
        // The rows the event-socket client sends.
        const QStringList failed = names.filter(QRegularExpression(QStringLiteral("^esl ")));
        // Guards the filter itself: an empty list would make the next comparison pass with nothing
        // tested.
        QVERIFY(
            failed.contains(QStringLiteral("esl connectionIsDead(bool) -> window eslConnectionDead(bool)")));
        // Compared as lists, so the window must report the failures in table order and report no
        // others.
        QCOMPARE(f->window->wiringFailures(), failed);
        // On failure, all logged lines that mention wire() are printed to show what was logged
        // instead.
        for (const QString &row : failed)
            QVERIFY2(
                log.lines.contains("MainAppFrameWindow3::wire(): not connected: " + row + " (no sender)"),
                qPrintable(log.lines.filter("wire()").join('\n')));
        // With N names and the three failures, the summary must read "built, N-3 of N connections
        // made".
        QVERIFY(
            log.lines.contains(QStringLiteral("MainAppFrameWindow3::MainAppFrameWindow3(): built, %1 of %2 "
                                              "connections made")
                                   .arg(names.size() - failed.size())
                                   .arg(names.size())));
    }

    // Closing the window ends the worker's thread, in which the worker lives.
    void closeEndsTheWorkerThread()
    {
        // The worker has been moved into the window's own thread, the one whose answers wiring
        // checks.
        QCOMPARE(sshWorker->thread(), f->window->workerThread());
        QVERIFY(f->window->workerThreadRunning());
        // Checked right after close() returns, so the thread must already have stopped by then.
        f->window->close();
        QVERIFY(!f->window->workerThreadRunning());
    }

private:
    // What the rows look at, put back as a new window shows it once everything a row set off has
    // ended: the worker's answers and the window's slots they reach, the server's replies.
    void resetWindow()
    {
        // Each step either waits for work a row started or puts one piece of the window's state
        // back; the waits come first, so nothing late undoes the resets.
        MainWindow *w = f->window;
        // The userInformation row starts a file operation, and the reset waits up to 30 seconds
        // for all of them to end; if it fails, the reset stops and the current test fails.
        QVERIFY(waitUntil([w] { return w->pendingFileOperations() == 0; }, 30000));
        // Delivers events already posted, such as queued worker answers, so their slots run now
        // and not during the next row.
        QCoreApplication::sendPostedEvents();
        QVERIFY(settled());
        // Closes other visible top-level windows, such as dialogs, but leaves menus alone.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != w && top->isVisible() && top->isWindow() && !qobject_cast<QMenu *>(top))
                top->close();
        // The message boxes seen so far; several effects check the last box or the count of boxes.
        f->boxes.clear();
        workerAnswers.clear();
        // Drops the spy that the ApplyRecordFilter row creates in its prepare.
        queries.reset();
        // quitCode is -1 until the quit row's exec returns.
        quitCode = -1;
        // Timers of the window that a row may have started.
        for (const char *timer : {"primaryCallTimer", "transferTimer", "positionTimer"})
            f->find<QTimer>(QLatin1String(timer))->stop();
        // Conferences page: the first conference selected, the filter closed and empty, the
        // unregistered subscribers shown, the dial pad closed.
        w->HomeButtonPressed();
        // With the first conference selected, the conference rows start from the primary
        // conference's members and title.
        f->find<ConferenceListView>(QStringLiteral("conferenceView"))
            ->setCurrentIndex(f->console.conferences->index(0, 0));
        // Both the line and the view's filter are cleared, so the filter rows and borisHidden
        // start with nothing filtered.
        w->FilterCloseButtonPressed();
        filterLine(*f)->clear();
        userView(*f)->setFilter(QString());
        // The button toggles, so it is pressed only when unregistered subscribers are hidden.
        if (!userView(*f)->showUnregistered())
            f->press(QStringLiteral("showUnregisteredButton"));
        // The dial pad is rejected only when shown, so the dial pad rows start with it closed.
        if (f->find(QStringLiteral("dialPad"))->isVisible())
            f->find<TelephoneNumberDlg>(QStringLiteral("dialPad"))->reject();
        // Records page: no recording, no record, no search under way.
        w->recordingTime(QDateTime(), QDateTime(), QString());
        // recordDeselected and recordFilterDone are called directly, as their signals would; this
        // resets the record labels and ends any search state.
        w->recordDeselected();
        w->recordFilterDone();
        // Settings: no sound test, the stored settings shown, the first sub-page.
        if (f->find(QStringLiteral("sipTestStopButton"))->isEnabled())
            w->pjsipStopSoundTest();
        if (f->find(QStringLiteral("systemTestStopButton"))->isEnabled())
            w->systemStopSoundTest();
        // Cancel restores the stored settings, and ConnectionEditButtonPressed shows sub-page 0,
        // which the first sub-page row expects not to see.
        w->CancelSettingsChangePressed();
        w->ConnectionEditButtonPressed();
        // None of the reset steps may have dropped a connection.
        QVERIFY(w->wiringFailures().isEmpty());
    }
    // Every reply the server was to send has reached the console once a later request is answered.
    bool settled()
    {
        // The recorder receives the reply through the slot named "reply" on this object.
        ReplyRecorder recorder;
        // Any request the server answers serves here; what counts is that its reply comes after
        // every earlier one.
        f->console.link->sendRequest(QStringLiteral("api version\n\n"), &recorder, "reply", QVariant());
        // Gives up after 30 seconds, and the reset then fails.
        return waitUntil([&] { return !recorder.replies.isEmpty(); }, 30000);
    }

    // Each helper returns a lambda that captures its arguments by value, so rows keep their own
    // copies after buildTable returns. The lambdas that capture this rely on the test object
    // outliving the table.
    void buildTable()
    {
        // For example, page(1) gives an effect that is true once the main stack shows index 1, the
        // records page.
        const auto page = [](int index) {
            return [index](WindowFixture &w) { return pages(w)->currentIndex() == index; };
        };
        // filterBar(1) is true while the filter bar is shown, and filterBar(0) once it is closed.
        const auto filterBar = [](int index) {
            return [index](WindowFixture &w) { return filterBars(w)->currentIndex() == index; };
        };
        // Triggers a window action through the fixture by the action's shown text.
        const auto trigger = [](const QString &text) {
            return [text](WindowFixture &w) { w.trigger(text); };
        };
        // Presses a widget by object name through the fixture.
        const auto press = [](const QString &name) { return [name](WindowFixture &w) { w.press(name); }; };
        // Escape goes to the filter line, which reaches the window through the line's
        // EscapeKeyPressed signal.
        const auto escape = [](WindowFixture &w) { QTest::keyClick(filterLine(w), Qt::Key_Escape); };
        // A prepare step: typing 2002 hides 2001, as the textChanged row checks.
        const auto filtered = [](WindowFixture &w) { typeFilter(w, QStringLiteral("2002")); };
        // The opposite check: the filter is gone once 2001 shows again.
        const auto notFiltered = [](WindowFixture &w) { return !borisHidden(w); };
        // Emits a bool signal by name with the value true, for example memberView's
        // haveParticipants(true).
        const auto emitFrom = [](const QString &name, const char *signal) {
            return [name, signal](WindowFixture &w) {
                QMetaObject::invokeMethod(w.find<QObject>(name), signal, Q_ARG(bool, true));
            };
        };
        // The shown conference may have rows already, which enable its buttons.
        const auto disable = [](const QString &name) {
            // Disables a button first, so that its setEnabled slot has something to change.
            return [name](WindowFixture &w) { w.find(name)->setEnabled(false); };
        };
        // Effect that is true once the widget is enabled.
        const auto enabled = [](const QString &name) {
            return [name](WindowFixture &w) { return w.find(name)->isEnabled(); };
        };
        // Requires the panel to be shown and its whole text to equal the given text.
        const auto warningShown = [](const QString &text) {
            return [text](WindowFixture &w) { return !panel(w)->isHidden() && panel(w)->text() == text; };
        };
        // True once the worker has answered anything since the window was opened or last reset.
        const auto workerAnswered = [this](WindowFixture &) { return !workerAnswers.taken().isEmpty(); };
        // True when the primary conference has a member with this address whose state is Calling.
        const auto calling = [](const QString &address) {
            return [address](WindowFixture &w) {
                return w.console.conferences->participantsModelAt(0)
                    ->findMember(address,
                                 [](int state) { return state == ConferenceParticipantsModel::Calling; })
                    .isValid();
            };
        };

        // Toolbar.
        add("conferencesAction triggered() -> window HomeButtonPressed()",
            {trigger("Записи переговоров"), trigger("Конференции"), page(0)});
        // resetWindow shows the conferences page, so this row's prepare can be null; the row above
        // first triggers the records action, so that page 0 is not already showing when its signal
        // is sent.
        add("recordsAction triggered() -> window SoundButtonPressed()",
            {nullptr, trigger("Записи переговоров"), page(1)});
        add("settingsAction triggered() -> window PreferencesButtonPressed()",
            {nullptr, trigger("Настройки программы"), page(3)});
        add("phoneBookAction triggered() -> window PhonebookButtonPressed()",
            {nullptr, trigger("Телефонный справочник"), page(4)});
        // Turning the microphone off is seen as the input volume slider moving to 0.
        add("microphoneAction triggered() -> window MicrophoneButtonPressed()",
            {nullptr, trigger("Выключить микрофон"), [](WindowFixture &w) {
                 return w.find<QSlider>(QStringLiteral("inputVolumeSlider"))->value() == 0;
             }});

        // Conferences page. A call shows as the called member's row in the selected conference.
        add("userView callToConference(QSet<QString>) -> window callToConference(QSet<QString>)",
            {nullptr,
             [](WindowFixture &w) { emit userView(w)->callToConference(QSet<QString>{uri("2002")}); },
             calling(uri("2002")), Row::Eventually});
        // The slot's effect is seen as exactly one pending file operation, which resetWindow then
        // waits for.
        add("userView userInformation(QString) -> window userInformation(QString)",
            {nullptr, [](WindowFixture &w) { emit userView(w)->userInformation(uri("2002")); },
             [](WindowFixture &w) { return w.window->pendingFileOperations() == 1; }});
        // False while no capture exists, so a row that forgot to start one never passes on another
        // row's lines.
        const auto logged = [this](const QString &line) {
            return [this, line](WindowFixture &) { return log && log->snapshot().contains(line); };
        };
        // Makes a prepare step that starts a fresh capture and then runs an optional extra step,
        // as in capture(permanent).
        const auto capture = [this](std::function<void(WindowFixture &)> also = {}) {
            return [this, also](WindowFixture &w) {
                log.reset(new LogCapture);
                if (also)
                    also(w);
            };
        };
        // Lasts only for this test; init sets Automatic again.
        const auto permanent = [](WindowFixture &) {
            config.SwitchToConference = ConnectionModes::Permanent;
        };
        // The label above the member list, which the conference rows compare with a conference's
        // name.
        const auto title = [](WindowFixture &w) {
            return w.find<QLabel>(QStringLiteral("memberTitleLabel"));
        };
        // The second conference is what gets selected, so the title changes away from the first
        // one's name.
        add("conferenceView itemSelected(QModelIndex) -> window conferenceSelected(QModelIndex)",
            {[](WindowFixture &w) {
                 // Created only when missing; in the shared window the conference then stays for
                 // later rows.
                 if (w.console.conferences->rowCount() < 2)
                     w.console.conferences->createConference();
             },
             [](WindowFixture &w) {
                 emit w.find<ConferenceListView>(QStringLiteral("conferenceView"))
                     ->itemSelected(w.console.conferences->index(1, 0));
             },
             [title](WindowFixture &w) {
                 // Compared with the display text of index 1, so the title must come from the
                 // selected row.
                 return title(w)->text() == w.console.conferences->index(1, 0).data().toString();
             }});
        // Deselecting leaves the member view without a model, which is the effect checked.
        add("conferenceView itemDeselected(QModelIndex) -> window conferenceDeselected(QModelIndex)",
            {nullptr,
             [](WindowFixture &w) {
                 emit w.find<ConferenceListView>(QStringLiteral("conferenceView"))
                     ->itemDeselected(w.console.conferences->index(0, 0));
             },
             [](WindowFixture &w) { return !w.find<ConferenceParticipantsView>("memberView")->model(); }});
        // The selected conference's name changes: the member list's title follows.
        add("conferenceModel dataChanged(QModelIndex,QModelIndex,QVector<int>) -> window "
            "conferenceRowsChanged(QModelIndex,QModelIndex,QVector<int>)",
            {[title](WindowFixture &w) { title(w)->clear(); },
             [](WindowFixture &w) {
                 // The title is cleared in prepare and then compared with a fixed text, so the row
                 // passes only if the window's slot rewrites the title after the model's data
                 // changes.
                 w.console.conferences->setData(w.console.conferences->index(0, 0), QStringLiteral("0"),
                                                Qt::DisplayRole);
             },
             [title](WindowFixture &w) { return title(w)->text() == QStringLiteral("Основная"); }});
        // The conference is "0" and the address is 2001's; the effect is 2001 being called into
        // the primary conference.
        add("conferenceModel callToConference(QString,QString) -> window callToConference(QString,QString)",
            {nullptr,
             [](WindowFixture &w) { emit w.console.conferences->callToConference("0", uri("2001")); },
             calling(uri("2001")), Row::Eventually});
        // A subscriber enters the primary conference while the console is in none: it is called in.
        add("conferenceModel userEnteredConference(QString,QString) -> window "
            "userEnteredConference(QString,QString)",
            {nullptr,
             [](WindowFixture &w) { emit w.console.conferences->userEnteredConference("0", uri("2002")); },
             calling(dispatcherUri), Row::Eventually});
        // The log line names the connection mode and the primary conference, so the row passes
        // only when the slot ran with these arguments.
        add("conferenceModel userLeftConference(QString,QString) -> window "
            "userLeftConference(QString,QString)",
            {capture(),
             [](WindowFixture &w) { emit w.console.conferences->userLeftConference("0", uri("2002")); },
             logged("MainAppFrameWindow3::userLeftConference( 0 , 2002@127.0.0.1 ): режим подключения: 1  "
                    "основная конференция: 0")});
        // Only the slot's log line is checked; "5001" is just the argument passed.
        add("conferenceModel dispatcherLeftConference(QString) -> window dispatcherLeftConference()",
            {capture(),
             [](WindowFixture &w) { emit w.console.conferences->dispatcherLeftConference("5001"); },
             logged("dispatcherLeftConference()")});
        // The window has a window of its own, because the slot schedules a retry that resetWindow
        // cannot take back; permanent mode makes the retry happen.
        add("conferenceModel dispatcherCallError(QString,QString) -> window "
            "dispatcherCallError(QString,QString)",
            {capture(permanent),
             [](WindowFixture &w) {
                 emit w.console.conferences->dispatcherCallError("0", "Пользователь занят");
             },
             logged("error connecting to primary conference: Пользователь занят Will retry in 1 sec."),
             Row::Direct, true});
        // resetWindow leaves unregistered subscribers shown, so one press hides 2001.
        add("showUnregisteredButton pressed() -> window toggleShowUnregistered()",
            {nullptr, press("showUnregisteredButton"), borisHidden});
        // The dialog stays open after the press, so this row needs a window of its own.
        add("addUserButton pressed() -> window EditUsersButtonPressed()",
            {nullptr, press("addUserButton"),
             [](WindowFixture &) {
                 // The dialog is found among top-level widgets by object name, and only while it
                 // is visible.
                 for (QWidget *top : QApplication::topLevelWidgets())
                     if (top->objectName() == QLatin1String("userAddEditDialog") && top->isVisible())
                         return true;
                 return false;
             },
             Row::Direct, true});
        // A press opens the filter bar, index 1.
        add("filterButton pressed() -> window FilterZoomButtonPressed()",
            {nullptr, press("filterButton"), filterBar(1)});
        // The bar is opened first, so Escape has a shown line and index 0 is not already current.
        add("filterLine EscapeKeyPressed() -> window FilterCloseButtonPressed()",
            {press("filterButton"), escape, filterBar(0)});
        // Typing 2002 into the line must reach the view's filter and hide 2001.
        add("filterLine textChanged(QString) -> userView setFilter(QString)",
            {press("filterButton"), [](WindowFixture &w) { QTest::keyClicks(filterLine(w), "2002"); },
             borisHidden});
        // The same Escape also clears the view's filter, which shows 2001 again.
        add("filterLine EscapeKeyPressed() -> userView setFilter()", {filtered, escape, notFiltered});
        // The close button closes the bar, like Escape.
        add("filterCloseButton pressed() -> window FilterCloseButtonPressed()",
            {press("filterButton"), press("filterCloseButton"), filterBar(0)});
        // The close button clears the view's filter too.
        add("filterCloseButton pressed() -> userView setFilter()",
            {filtered, press("filterCloseButton"), notFiltered});
        // The conference count is taken in prepare, because the shared window may already hold
        // conferences from earlier rows.
        add("createConferenceButton pressed() -> window EditUsersListButtonPressed()",
            {[this](WindowFixture &w) { rowsBefore = w.console.conferences->rowCount(); },
             press("createConferenceButton"),
             [this](WindowFixture &w) { return w.console.conferences->rowCount() == rowsBefore + 1; }});
        // A planned member of the shown conference is cleared.
        add("endConferenceButton pressed() -> window EndConferenceButtonPressed()",
            {[](WindowFixture &w) { addMember(w, uri("2008"), ConferenceParticipantsModel::Planned); },
             press("endConferenceButton"),
             [](WindowFixture &w) {
                 // Cleared means no row with 2008's address is left in the primary conference.
                 return !w.console.conferences->participantsModelAt(0)
                             ->findRow(ConferenceParticipantsModel::UriRole, uri("2008"))
                             .isValid();
             }});
        // The row is disabled first, because the conference shown may already have enabled it,
        // which would fail the before-check.
        add("memberView haveParticipants(bool) -> endConferenceButton setEnabled(bool)",
            {disable("endConferenceButton"), emitFrom("memberView", "haveParticipants"),
             enabled("endConferenceButton")});
        // A member who left is called again.
        add("callMembersButton pressed() -> window StartConferenceButtonPressed()",
            {[](WindowFixture &w) { addMember(w, uri("2009"), ConferenceParticipantsModel::Left); },
             press("callMembersButton"), calling(uri("2009")), Row::Eventually});
        // Same pattern as haveParticipants: disabled first, then the signal sent with true.
        add("memberView canRecallToConference(bool) -> callMembersButton setEnabled(bool)",
            {disable("callMembersButton"), emitFrom("memberView", "canRecallToConference"),
             enabled("callMembersButton")});
        // The dial pad dialog, looked up by object name.
        const auto dialPad = [](WindowFixture &w) {
            return w.find<TelephoneNumberDlg>(QStringLiteral("dialPad"));
        };
        // Opens the pad and presses 5, 5 and 0, so the number is 550; the accepted row then
        // expects a call to "550" without a domain.
        const auto dialled = [press](WindowFixture &w) {
            press("pstnButton")(w);
            for (const char *key : {"dialKey5", "dialKey5", "dialKey0"})
                press(key)(w);
        };
        // Pressing the PSTN button shows the dial pad.
        add("pstnButton pressed() -> window TelephoneButtonPressed()",
            {nullptr, press("pstnButton"), [dialPad](WindowFixture &w) { return dialPad(w)->isVisible(); }});
        // Dialling sends the typed number to the primary conference as a call.
        add("dialPad accepted() -> window TelephoneNumberaccepted()",
            {dialled, press("dialPadDial"), calling(QStringLiteral("550")), Row::Eventually});
        // Closing the pad empties its number field, which dialled has just filled.
        add("dialPad rejected() -> window TelephoneNumberrejected()",
            {dialled, press("dialPadClose"), [](WindowFixture &w) {
                 return w.find<QLineEdit>(QStringLiteral("dialPadNumber"))->text().isEmpty();
             }});
        // The third argument is false; the effect only needs 2003 to be called into the primary
        // conference.
        add("memberView callToConference(QString,QString,bool) -> window "
            "callToConference(QString,QString,bool)",
            {nullptr,
             [](WindowFixture &w) {
                 emit w.find<ConferenceParticipantsView>("memberView")
                     ->callToConference("0", uri("2003"), false);
             },
             calling(uri("2003")), Row::Eventually});
        // Linked to the same slot as dispatcherLeftConference, so its effect is the same log line.
        add("userModel dispatcherRegistered() -> window dispatcherLeftConference()",
            {capture(), [](WindowFixture &w) { emit w.console.users->dispatcherRegistered(); },
             logged("dispatcherLeftConference()")});

        // Records page: a row sends its signal with the records page shown.
        const auto onRecords = [trigger](std::function<void(WindowFixture &)> also = {}) {
            // The records page is shown before the row's own extra step, so that step finds its
            // widgets on a shown page.
            return [trigger, also](WindowFixture &w) {
                trigger("Записи переговоров")(w);
                if (also)
                    also(w);
            };
        };
        // Requires the label's whole text to equal the given text.
        const auto textIs = [](const QString &name, const QString &text) {
            return [name, text](WindowFixture &w) { return w.find<QLabel>(name)->text() == text; };
        };
        // Return goes to the named editor, which the window receives as ApplyFilterByEnterPressed.
        const auto enter = [](const QString &name) {
            return [name](WindowFixture &w) { QTest::keyClick(w.find(name), Qt::Key_Return); };
        };
        // A search under way shows as the search button disabled and the wait label shown
        // together.
        const auto filtering = [](WindowFixture &w) {
            return !w.find(QStringLiteral("recordSearchButton"))->isEnabled() &&
                   !w.find(QStringLiteral("recordWaitLabel"))->isHidden();
        };
        const auto slider = [](WindowFixture &w) {
            return w.find<QSlider>(QStringLiteral("positionSlider"));
        };
        // The selected row's display text becomes the record title.
        add("recordView itemSelected(QModelIndex) -> window recordSelected(QModelIndex)",
            {[](WindowFixture &) {
                 // A row is put into the shared record model first, so index 0 exists when the
                 // signal is sent.
                 recordModel->insertRows(0, 1);
                 recordModel->setData(recordModel->index(0, 0), QStringLiteral("Запись"), Qt::DisplayRole);
             },
             [](WindowFixture &w) {
                 emit w.find<RecordListView>(QStringLiteral("recordView"))
                     ->itemSelected(recordModel->index(0, 0));
             },
             textIs("recordTitleLabel", "Запись")});
        // The start label is set to a different text first, so reading 00:00 afterwards shows that
        // the slot ran.
        add("recordView itemDeselected() -> window recordDeselected()",
            {[](WindowFixture &w) { w.find<QLabel>(QStringLiteral("recordStartLabel"))->setText("12:34"); },
             [](WindowFixture &w) {
                 emit w.find<RecordListView>(QStringLiteral("recordView"))->itemDeselected();
             },
             textIs("recordStartLabel", "00:00")});
        // The recording spans 600 seconds from a fixed start; the effect is the play button being
        // enabled.
        add("recordModel recordingTime(QDateTime,QDateTime,QString) -> window "
            "recordingTime(QDateTime,QDateTime,QString)",
            {nullptr,
             [](WindowFixture &) {
                 const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000);
                 emit recordModel->recordingTime(start, start.addSecs(600), QStringLiteral("/rec/a.wav"));
             },
             enabled("playButton")});
        // Adds one row for each of the five editors, each sending Return to its own editor.
        for (const char *editor :
             {"recordTypeCombo", "recordFromDate", "recordToDate", "recordFromTime", "recordToTime"})
            add(QStringLiteral("%1 ApplyFilterByEnterPressed() -> window ApplyFilter()").arg(editor),
                {onRecords(), enter(editor), filtering});
        add("recordSearchButton pressed() -> window ApplyFilter()",
            {onRecords(), press("recordSearchButton"), filtering});
        // The type combo is moved to index 2 first, so that being back at 0 shows the filter was
        // cleared.
        add("recordClearButton pressed() -> window ClearFilter()",
            {onRecords([](WindowFixture &w) {
                 w.find<QComboBox>(QStringLiteral("recordTypeCombo"))->setCurrentIndex(2);
             }),
             press("recordClearButton"), [](WindowFixture &w) {
                 return w.find<QComboBox>(QStringLiteral("recordTypeCombo"))->currentIndex() == 0;
             }});
        // The dispatcher is in no conference: the window says so.
        add("playButton pressed() -> window PlayButtonPressed()",
            {onRecords([this](WindowFixture &w) {
                 // The play button is enabled by hand, since there is no recording; the press then
                 // has to show a new message box.
                 w.find(QStringLiteral("playButton"))->setEnabled(true);
                 // The box count is taken before the press, since the shared window may already
                 // have shown boxes.
                 boxesBefore = w.boxes.size();
             }),
             press("playButton"), [this](WindowFixture &w) { return w.boxes.size() > boxesBefore; }});
        // Stop disables its own button, so the button is enabled first.
        add("stopButton pressed() -> window StopButtonPressed()",
            {onRecords([](WindowFixture &w) { w.find(QStringLiteral("stopButton"))->setEnabled(true); }),
             press("stopButton"),
             [](WindowFixture &w) { return !w.find(QStringLiteral("stopButton"))->isEnabled(); }});
        // The position text needs a recording to tell the moment in.
        add("positionSlider valueChanged(int) -> window valueChangeForSlider(int)",
            {[](WindowFixture &w) {
                 // A 600-second recording, so the slider can be read as a time.
                 const QDateTime start = QDateTime::currentDateTime();
                 w.window->recordingTime(start, start.addSecs(600), QStringLiteral("/rec/a.wav"));
             },
             [slider](WindowFixture &w) { slider(w)->setValue(500000); },
             [](WindowFixture &w) {
                 // At slider value 500000 the label must end with 5:00 of 10:00, half of the 600
                 // seconds.
                 return w.find<QLabel>(QStringLiteral("positionLabel"))->text().endsWith(" (5:00/10:00)");
             }});
        // Nothing plays: a released slider goes back to the start.
        add("positionSlider sliderReleased() -> window recordSliderReleased()",
            {[slider](WindowFixture &w) { slider(w)->setValue(300000); },
             [slider](WindowFixture &w) { QMetaObject::invokeMethod(slider(w), "sliderReleased"); },
             [slider](WindowFixture &w) { return slider(w)->value() == 0; }});
        // A maintenance play-file event enables the position slider; the connection is queued, so
        // the slider stays disabled until events are processed.
        add("esl conferenceEvent(EventSocketClient::Event) -> window "
            "conferenceEvent(EventSocketClient::Event) [queued]",
            {nullptr,
             [](WindowFixture &w) {
                 EventSocketClient::Event event;
                 event.insert(QStringLiteral("Event-Subclass"), QStringLiteral("conference::maintenance"));
                 event.insert(QStringLiteral("Action"), QStringLiteral("play-file"));
                 // Emitted from the console's client, which is the sender the window connected.
                 emit w.console.link->conferenceEvent(event);
             },
             [slider](WindowFixture &w) { return slider(w)->isEnabled(); }, Row::Queued});
        // Nothing plays: the position is the start.
        add("positionTimer timeout() -> window recordSliderUpdate()",
            {[slider](WindowFixture &w) { slider(w)->setValue(400000); },
             [](WindowFixture &w) {
                 // The timer's timeout is invoked by name, which emits it without waiting for the
                 // timer to run.
                 QMetaObject::invokeMethod(w.find<QTimer>(QStringLiteral("positionTimer")), "timeout");
             },
             [slider](WindowFixture &w) { return slider(w)->value() == 0; }});
        // No transfer of the console is on its way: nothing to give up.
        add("transferTimer timeout() -> window transferOverdue()",
            {capture(),
             [](WindowFixture &w) {
                 // The log line shows the slot ran and found no transfer pending.
                 QMetaObject::invokeMethod(w.find<QTimer>(QStringLiteral("transferTimer")), "timeout");
             },
             logged("MainAppFrameWindow3::transferOverdue(): transfer pending: false")});

        // The settings rows are added here, so in the table they come between the timer rows and
        // the warning rows.
        addSettingsRows();

        // The warnings about watched subscribers.
        add("userModel setWarning(QString) -> errorPanel addError(QString)",
            {nullptr, [](WindowFixture &w) { emit w.console.users->setWarning(someWarning); },
             warningShown(someWarning), Row::Direct, true});
        // A warning withdrawn goes once it has been shown for its minimum time, which is not waited
        // for: the panel's timer is run out at once.
        add("userModel clearWarning(QString) -> errorPanel removeError(QString)",
            {[](WindowFixture &w) { emit w.console.users->setWarning(someWarning); },
             [](WindowFixture &w) {
                 // A cleared warning still stays shown for a minimum time, so the steps below run
                 // that time out at once.
                 emit w.console.users->clearWarning(someWarning);
                 auto *shownFor = w.find<QTimer>(QStringLiteral("minimumTimer"));
                 // Stopped before the timeout is emitted, so the timer cannot fire a second time
                 // later.
                 shownFor->stop();
                 QMetaObject::invokeMethod(shownFor, "timeout");
             },
             [](WindowFixture &w) { return panel(w)->isHidden(); }, Row::Eventually, true});

        // Worker, models and links. Each request of the worker ends with one answer: here that
        // nothing listens for SSH.
        add("window LoadFile(QString) -> sshWorker LoadFile(QString)",
            {nullptr,
             [](WindowFixture &w) {
                 // A signal of the window, emitted by name. The worker's request fails quickly,
                 // because LoginHost points where nothing listens for SSH.
                 QMetaObject::invokeMethod(w.window, "LoadFile", Q_ARG(QString, "/tmp/a.xml"));
             },
             workerAnswered, Row::Worker});
        add("window SaveFile(QString,QString) -> sshWorker SaveFile(QString,QString)",
            {nullptr,
             [](WindowFixture &w) {
                 // Both the path and the contents are passed; only an answer of any kind is
                 // checked.
                 QMetaObject::invokeMethod(w.window, "SaveFile", Q_ARG(QString, "/tmp/a.xml"),
                                           Q_ARG(QString, "<x/>"));
             },
             workerAnswered, Row::Worker});
        add("window EraseFile(QString) -> sshWorker EraseFile(QString)",
            {nullptr,
             [](WindowFixture &w) {
                 // Erasing also ends in a single answer, which is all the effect needs.
                 QMetaObject::invokeMethod(w.window, "EraseFile", Q_ARG(QString, "/tmp/a.xml"));
             },
             workerAnswered, Row::Worker});
        // No server key was shown to the dispatcher: the worker records none and says so.
        add("window ReregisterSSHKey(QString) -> sshWorker ReregisterSSHKey(QString)",
            {[this](WindowFixture &) { log.reset(new LogCapture); },
             [](WindowFixture &w) {
                 // An empty key string, which the worker's log line reports.
                 QMetaObject::invokeMethod(w.window, "ReregisterSSHKey", Q_ARG(QString, QString()));
             },
             [this](WindowFixture &) {
                 // The log is searched for the line as a substring, so extra text around it still
                 // matches.
                 return log && !log->snapshot()
                                    .filter(QStringLiteral(
                                        "SSHCommands::ReregisterSSHKey(): no server key was shown"))
                                    .isEmpty();
             },
             Row::Worker});
        // The worker's answers, sent from its thread; with nothing asked of it the window says so.
        const auto fromWorker = [](std::function<void()> emission) {
            // The emission is queued to the worker, so it runs in the worker's thread and the
            // window's slot receives it across threads.
            return [emission](WindowFixture &) {
                QMetaObject::invokeMethod(sshWorker, emission, Qt::QueuedConnection);
            };
        };
        // One prepare shared by four rows; each call still makes a new LogCapture.
        const auto startLog = capture();
        // No file operation is pending, so the slot only logs that it has nothing to do.
        add("sshWorker FileLoaded(QString) -> window FileLoaded(QString)",
            {startLog, fromWorker([] { emit sshWorker->FileLoaded("<include/>"); }),
             logged("MainAppFrameWindow3::FileLoaded(): no file operation is pending"), Row::Worker});
        add("sshWorker FileSaved() -> window FileSaved()",
            {startLog, fromWorker([] { emit sshWorker->FileSaved(); }),
             logged("MainAppFrameWindow3::FileSaved(): no file operation is pending"), Row::Worker});
        add("sshWorker FileDeleted() -> window FileDeleted()",
            {startLog, fromWorker([] { emit sshWorker->FileDeleted(); }),
             logged("MainAppFrameWindow3::FileDeleted(): no file operation is pending"), Row::Worker});
        // Boxes are cleared first, so the last box can only be the one this error shows.
        add("sshWorker FileLoadSaveError(QString) -> window FileLoadSaveError(QString)",
            {[](WindowFixture &w) { w.boxes.clear(); },
             fromWorker([] { emit sshWorker->FileLoadSaveError("Нет связи с SSH сервером"); }),
             [](WindowFixture &w) {
                 // The box must carry the error text unchanged.
                 return !w.boxes.isEmpty() &&
                        w.boxes.last().text == QStringLiteral("Нет связи с SSH сервером");
             },
             Row::Worker});
        // With no operation pending, the slot logs and ignores the key.
        add("sshWorker SSHKeyChanged(QString,QString,bool,int,QString) -> window "
            "SSHKeyChanged(QString,QString,bool,int,QString)",
            {startLog,
             fromWorker([] { emit sshWorker->SSHKeyChanged("/tmp/a.xml", QString(), false, 0, "aa:bb"); }),
             logged("MainAppFrameWindow3::SSHKeyChanged(): no file operation is pending"), Row::Worker});
        // A spy on sqlQuery is made in prepare, so it counts only this row's queries.
        add("window ApplyRecordFilter(int,QDateTime,QDateTime) -> recordModel "
            "ApplyRecordFilter(int,QDateTime,QDateTime)",
            {[this](WindowFixture &) {
                 // Held as a member, so resetWindow can drop it.
                 queries.reset(new QSignalSpy(recordModel, &RecordListModel::sqlQuery));
             },
             [](WindowFixture &w) {
                 // Type 1, from second 1000 to second 2000.
                 QMetaObject::invokeMethod(w.window, "ApplyRecordFilter", Q_ARG(int, 1),
                                           Q_ARG(QDateTime, QDateTime::fromSecsSinceEpoch(1000)),
                                           Q_ARG(QDateTime, QDateTime::fromSecsSinceEpoch(2000)));
             },
             [this](WindowFixture &) {
                 // Exactly one query, whose text must hold both bounds as Unix seconds.
                 return queries && queries->size() == 1 &&
                        queries->first().at(0).toString().contains(
                            "FROM cdr WHERE UNIX_TIMESTAMP(endtime) >= 1000 AND UNIX_TIMESTAMP(startrecord) "
                            "<= 2000");
             }});
        // The search button is disabled first; the slot enables it again.
        add("recordModel recordFilterDone() -> window recordFilterDone()",
            {[](WindowFixture &w) { w.find(QStringLiteral("recordSearchButton"))->setEnabled(false); },
             [](WindowFixture &) { emit recordModel->recordFilterDone(); }, enabled("recordSearchButton")});
        // A window of its own, because the warning stays on the panel after the row.
        add("esl connectionIsDead(bool) -> window eslConnectionDead(bool)",
            {nullptr, [](WindowFixture &w) { emit w.console.link->connectionIsDead(true); },
             warningShown(serverSilent), Row::Direct, true});
        // Queued: the message box appears only once events are processed.
        add("esl requestLost(QString,bool,QVariant) -> window eslRequestLost(QString,bool,QVariant)",
            {nullptr,
             [](WindowFixture &w) {
                 // The context passed is a Mute command's, and it supplies the box's last line.
                 emit w.console.link->requestLost(QStringLiteral("api conference 5001 mute 10\n\n"), false,
                                                  DispatcherCommand(DispatcherCommand::Mute,
                                                                    QStringLiteral("Анна"),
                                                                    QStringLiteral("5001"))
                                                      .toContext());
             },
             [](WindowFixture &w) {
                 // Only the end of the text is checked: the line that describes the lost command.
                 return !w.boxes.isEmpty() && w.boxes.last().text.endsWith(QStringLiteral(
                                                  "\nВыключение микрофона: Анна, конференция 5001"));
             },
             Row::Queued});
        // Queued: the box appears only after event processing.
        add("sipUA registrationError(QString) -> window uaRegistrationError(QString) [queued]",
            {nullptr, [](WindowFixture &) { emit sipUA.registrationError(QStringLiteral("403 Forbidden")); },
             [](WindowFixture &w) {
                 // The box text must be the whole error text with the agent's reason appended.
                 return !w.boxes.isEmpty() &&
                        w.boxes.last().text ==
                            QStringLiteral("Ошибка регистрации SIP юзер-агента: 403 Forbidden");
             },
             Row::Queued});

        // Key filter.
        add("keyReceiver ShowHideAllUsersGroup() -> userView showHideAllUsersGroup()",
            {[](WindowFixture &w) { tree(w)->collapseAll(); },
             [](WindowFixture &w) { QTest::keyClick(w.window, Qt::Key_F, Qt::AltModifier); },
             anyGroupExpanded});
        // Ctrl+Q ends the event loop the application runs.
        add("keyReceiver quit() -> application quit()",
            {[this](WindowFixture &) { quitCode = -1; },
             [this](WindowFixture &w) {
                 // The key is sent from a zero-delay timer, so it arrives only after exec has
                 // started the event loop.
                 QTimer::singleShot(0, w.window,
                                    [&w] { QTest::keyClick(w.window, Qt::Key_Q, Qt::ControlModifier); });
                 // Ends the loop with 1 after 20 seconds, so a missing quit fails the row instead
                 // of hanging it.
                 QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(1); });
                 // quit() ends the loop with 0, which is the effect checked.
                 quitCode = QCoreApplication::exec();
             },
             [this](WindowFixture &) { return quitCode == 0; }});
    }

    // The settings page: its sub-page buttons, each sub-page's Cancel and Save, and every editor.
    void addSettingsRows()
    {
        // Effect: the settings stack shows the given sub-page.
        const auto subPage = [](int index) {
            return [index](WindowFixture &w) {
                return w.find<QStackedWidget>(QStringLiteral("settingsStack"))->currentIndex() == index;
            };
        };
        // For example, a 20-pixel-high check box is clicked at (8, 10).
        const auto click = [](const QString &name) {
            // At the left end, where a check box or radio button has its mark.
            return [name](WindowFixture &w) {
                QWidget *button = w.find(name);
                QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
            };
        };
        const auto press = [](const QString &name) { return [name](WindowFixture &w) { w.press(name); }; };
        const auto type = [](const QString &name, const QString &text) {
            return [name, text](WindowFixture &w) { QTest::keyClicks(w.find(name), text); };
        };
        // Any change shows as the first sub-page's Save button being enabled.
        const auto changed = [](WindowFixture &w) {
            return w.find(QStringLiteral("saveButton0"))->isEnabled();
        };
        // Always moves to a different index, 0 to 1 or any other index to 0, so
        // currentIndexChanged is always emitted.
        const auto choose = [](const QString &name) {
            return [name](WindowFixture &w) {
                auto *box = w.find<QComboBox>(name);
                box->setCurrentIndex(box->currentIndex() == 0 ? 1 : 0);
            };
        };
        // Sets a slider directly, which emits valueChanged.
        const auto move = [](const QString &name, int value) {
            return [name, value](WindowFixture &w) { w.find<QSlider>(name)->setValue(value); };
        };
        // The percentage label is checked by its end only, for example " 50%".
        const auto labelEnds = [](const QString &name, const QString &end) {
            return [name, end](WindowFixture &w) { return w.find<QLabel>(name)->text().endsWith(end); };
        };
        const auto enabled = [](const QString &name) {
            return [name](WindowFixture &w) { return w.find(name)->isEnabled(); };
        };

        // In the same order as buttons: index i of one list goes with index i of the other.
        const QStringList subPages{"ConnectionEditButtonPressed()", "ConferencesEditButtonPressed()",
                                   "AppearanceEditButtonPressed()", "AudioEditButtonPressed()",
                                   "MiscalleousButtonPressed()"};
        const QStringList buttons{"networkSettingsButton", "conferenceSettingsButton",
                                  "appearanceSettingsButton", "audioSettingsButton",
                                  "miscellaneousSettingsButton"};
        // resetWindow leaves sub-page 0 shown, so the first row shows sub-page 2 before clicking
        // the first button.
        for (int i = 0; i < 5; ++i)
            add(buttons[i] + " clicked() -> window " + subPages[i],
                {i == 0 ? std::function<void(WindowFixture &)>(click(buttons[2])) : nullptr,
                 click(buttons[i]), subPage(i)});
        // Each sub-page has its own Cancel and Save button, each with its own row.
        for (int i = 0; i < 5; ++i) {
            // Cancel puts back the stored SIP port (none); Save stores a new PSTN context.
            add(QStringLiteral("cancelButton%1 pressed() -> window CancelSettingsChangePressed()").arg(i),
                {type("sipPortEdit", "5"), press(QStringLiteral("cancelButton%1").arg(i)),
                 [](WindowFixture &w) {
                     return w.find<QLineEdit>(QStringLiteral("sipPortEdit"))->text().isEmpty();
                 }});
            // For example, gw2 for the third Save; a different suffix each time means an earlier
            // save cannot satisfy the next row.
            const QString gateway = QStringLiteral("gw%1").arg(i);
            add(QStringLiteral("saveButton%1 pressed() -> window SaveSettingsPressed()").arg(i),
                {type("pstnContextEdit", "-" + gateway), press(QStringLiteral("saveButton%1").arg(i)),
                 [gateway](WindowFixture &) { return config.TelephoneGateway.endsWith(gateway); }});
        }

        // Network.
        add("autoBindRadio clicked(bool) -> window AutoBindAddressSetupCheckboxclicked(bool)",
            {click("manualBindRadio"), click("autoBindRadio"),
             [](WindowFixture &w) { return !w.find(QStringLiteral("bindAddressEdit"))->isEnabled(); }});
        // Manual binding enables the address editor.
        add("manualBindRadio clicked(bool) -> window ManualBindAddressSetupCheckboxclicked(bool)",
            {nullptr, click("manualBindRadio"), enabled("bindAddressEdit")});
        // The editor is enabled first, so that it accepts the typed text.
        add("bindAddressEdit textEdited(QString) -> window configurationChanged()",
            {[](WindowFixture &w) { w.find(QStringLiteral("bindAddressEdit"))->setEnabled(true); },
             type("bindAddressEdit", "1"), changed});
        add("sipPortEdit textEdited(QString) -> window configurationChanged()",
            {nullptr, type("sipPortEdit", "1"), changed});
        // Typing 70000 must leave 7000 in the editor: the fifth digit must not stay.
        add("mediaPortEdit textEdited(QString) -> window MediaPortEdittextEdited(QString)",
            {nullptr, type("mediaPortEdit", "70000"), [](WindowFixture &w) {
                 return w.find<QLineEdit>(QStringLiteral("mediaPortEdit"))->text() == "7000";
             }});
        add("reregistrationEdit textEdited(QString) -> window configurationChanged()",
            {nullptr, type("reregistrationEdit", "1"), changed});
        // The check box is clicked rather than set, so its toggled signal comes from a user
        // action.
        add("externalUaCheck toggled(bool) -> window configurationChanged()",
            {nullptr, click("externalUaCheck"), changed});
        add("pstnContextEdit textEdited(QString) -> window configurationChanged()",
            {nullptr, type("pstnContextEdit", "1"), changed});

        // Conferences.
        for (const char *name :
             {"primaryConferenceEdit", "primaryDisplayNameEdit", "conferencePrefixEdit", "alarmDelayEdit",
              "callTimeoutEdit", "displayDisconnectedEdit", "displayFailedEdit"})
            add(QLatin1String(name) + QStringLiteral(" textEdited(QString) -> window configurationChanged()"),
                {nullptr, type(QLatin1String(name), "1"), changed});
        // The mode combo switches between its first two entries.
        add("connectionModeCombo currentIndexChanged(int) -> window configurationChanged()",
            {nullptr, choose("connectionModeCombo"), changed});

        // Appearance.
        add("interfaceScalingSlider valueChanged(int) -> window InterfaceScalingSliderChanged(int)",
            {nullptr, move("interfaceScalingSlider", 50), labelEnds("interfaceScalingLabel", " 50%")});
        // The font combo switches between its first two entries.
        add("phoneBookFontCombo currentIndexChanged(int) -> window configurationChanged()",
            {nullptr, choose("phoneBookFontCombo"), changed});
        // One row for each check box; a click toggles it.
        for (const char *name : {"showLogCheck", "showCursorCheck", "showNumRegisteredCheck"})
            add(QLatin1String(name) + QStringLiteral(" toggled(bool) -> window configurationChanged()"),
                {nullptr, click(QLatin1String(name)), changed});
        // The sort combo switches between its first two entries.
        add("userSortCombo currentIndexChanged(int) -> window configurationChanged()",
            {nullptr, choose("userSortCombo"), changed});

        // Audio. The SIP agent does not run here: its device boxes get two names to choose from.
        const auto twoDevices = [](const QString &name) {
            // Filled with signals blocked, so filling the box does not itself count as a change
            // before the row's signal.
            return [name](WindowFixture &w) {
                auto *box = w.find<QComboBox>(name);
                const QSignalBlocker quiet(box);
                box->clear();
                box->addItems({"one", "two"});
            };
        };
        // With two entries, choose always has another index to move to.
        add("inputDeviceCombo currentIndexChanged(int) -> window configurationChanged()",
            {twoDevices("inputDeviceCombo"), choose("inputDeviceCombo"), changed});
        // The label follows the slider, for example 37 gives " 37%".
        add("inputVolumeSlider valueChanged(int) -> window SoundInputVolumeSliderChanged(int)",
            {nullptr, move("inputVolumeSlider", 37), labelEnds("inputVolumeLabel", " 37%")});
        add("outputDeviceCombo currentIndexChanged(int) -> window configurationChanged()",
            {twoDevices("outputDeviceCombo"), choose("outputDeviceCombo"), changed});
        add("outputVolumeSlider valueChanged(int) -> window SoundOutputVolumeSliderChanged(int)",
            {nullptr, move("outputVolumeSlider", 38), labelEnds("outputVolumeLabel", " 38%")});
        // Starting the test enables its Stop button.
        add("sipTestStartButton pressed() -> window pjsipStartSoundTest()",
            {nullptr, press("sipTestStartButton"), enabled("sipTestStopButton")});
        // Started first, so that Stop has a test to end and Start is re-enabled.
        add("sipTestStopButton pressed() -> window pjsipStopSoundTest()",
            {press("sipTestStartButton"), press("sipTestStopButton"), enabled("sipTestStartButton")});
        add("systemDeviceCombo currentIndexChanged(int) -> window configurationChanged()",
            {twoDevices("systemDeviceCombo"), choose("systemDeviceCombo"), changed});
        add("systemVolumeSlider valueChanged(int) -> window SystemSoundVolumeSliderChanged(int)",
            {nullptr, move("systemVolumeSlider", 39), labelEnds("systemVolumeLabel", " 39%")});
        // Same as the SIP test, with the system sound's buttons.
        add("systemTestStartButton pressed() -> window systemStartSoundTest()",
            {nullptr, press("systemTestStartButton"), enabled("systemTestStopButton")});
        // Started first, so that Stop has a test to end.
        add("systemTestStopButton pressed() -> window systemStopSoundTest()",
            {press("systemTestStartButton"), press("systemTestStopButton"),
             enabled("systemTestStartButton")});

        // Miscellaneous.
        add("watchedUsersEdit textEdited(QString) -> window configurationChanged()",
            {nullptr, type("watchedUsersEdit", "1"), changed});
        // A click toggles the alarm check box.
        add("alarmSoundCheck toggled(bool) -> window configurationChanged()",
            {nullptr, click("alarmSoundCheck"), changed});
        add("userFileTemplateEdit textEdited(QString) -> window configurationChanged()",
            {nullptr, type("userFileTemplateEdit", "1"), changed});
    }

    // Appends the name, so the order of calls sets the table order, and stores the row under its
    // name.
    void add(const QString &name, const Row &row)
    {
        names << name;
        rows.insert(name, row);
    }

    // Owned for the whole run and destroyed in cleanupTestCase.
    std::unique_ptr<WindowFixture> f;
    // The table's names, in the order checked against the window's.
    QStringList names;
    // The rows, looked up by name in init, cleanup and wiring.
    QHash<QString, Row> rows;
    // Null until a row starts a capture, and reset in init.
    std::unique_ptr<LogCapture> log;
    // Filled from the worker's signals through recordWorker.
    WorkerAnswers workerAnswers;
    // -1 until the quit row's event loop returns.
    int quitCode = -1;
    // Starts true, so the first init opens a window.
    bool freshWindowNext = true;
    // The message-box count before the play row.
    int boxesBefore = 0;
    // The conference count before the create row.
    int rowsBefore = 0;
    // Created by the ApplyRecordFilter row and dropped by resetWindow.
    std::unique_ptr<QSignalSpy> queries;
};

// Builds the application and runs every private slot as a test.
QTEST_MAIN(tst_mainwindowwiring)
#include "tst_mainwindowwiring.moc"
