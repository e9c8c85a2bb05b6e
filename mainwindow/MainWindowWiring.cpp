// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's connections: one table, made in its order with its connection types, each
// connection checked. Rows name their ends: "window", a process-wide object, or the objectName of
// one of the window's widgets, actions or timers.
#include "MainWindow.h"

#include "ConferenceListModel.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "RecordListModel.h"
#include "SSHCommands.h"
#include "SipAgent.h"
#include "UserListModel.h"
#include "WindowShortcuts.h"

#include <QApplication>
#include <QDebug>

#include <utility>

namespace {

// One row of the table: both ends are named by strings that are resolved only when wire() runs,
// the signatures are in the text form Qt uses to connect by name, and the row carries its delivery
// type.
struct Wire
{
    // Either a key of wiringEndpoint's fixed list, such as "window", "application" or "esl", or
    // the objectName of exactly one descendant of the window.
    const char *sender;
    // The macro's text starts with Qt's marker digit for signals, which methodText removes for
    // display.
    const char *signal; // SIGNAL(...)
    // Follows the same naming rules as sender; a name that matches no object, or more than one,
    // leaves the row unconnected and reported.
    const char *receiver;
    // A SIGNAL here would relay one signal into another instead of calling a slot; every row of
    // the table uses SLOT.
    const char *method; // SLOT(...) or SIGNAL(...)
    // The table uses Qt::QueuedConnection only for esl's conferenceEvent and sipUA's
    // registrationError, so those slots run later from the receiver's event loop instead of inside
    // the emit; queued delivery copies the arguments, so their types must be known to Qt's
    // meta-type system.
    Qt::ConnectionType type;
};

// Shortens the rows; with AutoConnection, Qt chooses direct or queued delivery at each emit,
// depending on the threads of the sender and the receiver.
constexpr Qt::ConnectionType Auto = Qt::AutoConnection;

// The rows whose slots exist; the slots that come later join here in the table's order.
const Wire table[] = {
    // Toolbar.
    {"conferencesAction", SIGNAL(triggered()), "window", SLOT(HomeButtonPressed()), Auto},
    {"recordsAction", SIGNAL(triggered()), "window", SLOT(SoundButtonPressed()), Auto},
    {"settingsAction", SIGNAL(triggered()), "window", SLOT(PreferencesButtonPressed()), Auto},
    {"phoneBookAction", SIGNAL(triggered()), "window", SLOT(PhonebookButtonPressed()), Auto},
    {"microphoneAction", SIGNAL(triggered()), "window", SLOT(MicrophoneButtonPressed()), Auto},

    // Conferences page.
    {"userView", SIGNAL(callToConference(QSet<QString>)), "window", SLOT(callToConference(QSet<QString>)),
     Auto},
    {"userView", SIGNAL(userInformation(QString)), "window", SLOT(userInformation(QString)), Auto},
    {"conferenceView", SIGNAL(itemSelected(QModelIndex)), "window", SLOT(conferenceSelected(QModelIndex)),
     Auto},
    {"conferenceView", SIGNAL(itemDeselected(QModelIndex)), "window", SLOT(conferenceDeselected(QModelIndex)),
     Auto},
    // The member list's title follows the selected conference's name.
    {"conferenceModel", SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)), "window",
     SLOT(conferenceRowsChanged(QModelIndex, QModelIndex, QVector<int>)), Auto},
    {"conferenceModel", SIGNAL(callToConference(QString, QString)), "window",
     SLOT(callToConference(QString, QString)), Auto},
    {"conferenceModel", SIGNAL(userEnteredConference(QString, QString)), "window",
     SLOT(userEnteredConference(QString, QString)), Auto},
    {"conferenceModel", SIGNAL(userLeftConference(QString, QString)), "window",
     SLOT(userLeftConference(QString, QString)), Auto},
    {"conferenceModel", SIGNAL(dispatcherLeftConference(QString)), "window", SLOT(dispatcherLeftConference()),
     Auto},
    {"conferenceModel", SIGNAL(dispatcherCallError(QString, QString)), "window",
     SLOT(dispatcherCallError(QString, QString)), Auto},
    {"showUnregisteredButton", SIGNAL(pressed()), "window", SLOT(toggleShowUnregistered()), Auto},
    {"addUserButton", SIGNAL(pressed()), "window", SLOT(EditUsersButtonPressed()), Auto},
    {"filterButton", SIGNAL(pressed()), "window", SLOT(FilterZoomButtonPressed()), Auto},
    {"filterLine", SIGNAL(EscapeKeyPressed()), "window", SLOT(FilterCloseButtonPressed()), Auto},
    {"filterLine", SIGNAL(textChanged(QString)), "userView", SLOT(setFilter(QString)), Auto},
    {"filterLine", SIGNAL(EscapeKeyPressed()), "userView", SLOT(setFilter()), Auto},
    {"filterCloseButton", SIGNAL(pressed()), "window", SLOT(FilterCloseButtonPressed()), Auto},
    {"filterCloseButton", SIGNAL(pressed()), "userView", SLOT(setFilter()), Auto},
    {"createConferenceButton", SIGNAL(pressed()), "window", SLOT(EditUsersListButtonPressed()), Auto},
    {"endConferenceButton", SIGNAL(pressed()), "window", SLOT(EndConferenceButtonPressed()), Auto},
    {"memberView", SIGNAL(haveParticipants(bool)), "endConferenceButton", SLOT(setEnabled(bool)), Auto},
    {"callMembersButton", SIGNAL(pressed()), "window", SLOT(StartConferenceButtonPressed()), Auto},
    {"memberView", SIGNAL(canRecallToConference(bool)), "callMembersButton", SLOT(setEnabled(bool)), Auto},
    {"pstnButton", SIGNAL(pressed()), "window", SLOT(TelephoneButtonPressed()), Auto},
    {"dialPad", SIGNAL(accepted()), "window", SLOT(TelephoneNumberaccepted()), Auto},
    {"dialPad", SIGNAL(rejected()), "window", SLOT(TelephoneNumberrejected()), Auto},
    // A member reached through the telephone gateway is recalled there.
    {"memberView", SIGNAL(callToConference(QString, QString, bool)), "window",
     SLOT(callToConference(QString, QString, bool)), Auto},
    {"userModel", SIGNAL(dispatcherRegistered()), "window", SLOT(dispatcherLeftConference()), Auto},

    // Records page.
    {"recordView", SIGNAL(itemSelected(QModelIndex)), "window", SLOT(recordSelected(QModelIndex)), Auto},
    {"recordView", SIGNAL(itemDeselected()), "window", SLOT(recordDeselected()), Auto},
    {"recordModel", SIGNAL(recordingTime(QDateTime, QDateTime, QString)), "window",
     SLOT(recordingTime(QDateTime, QDateTime, QString)), Auto},
    {"recordTypeCombo", SIGNAL(ApplyFilterByEnterPressed()), "window", SLOT(ApplyFilter()), Auto},
    {"recordFromDate", SIGNAL(ApplyFilterByEnterPressed()), "window", SLOT(ApplyFilter()), Auto},
    {"recordToDate", SIGNAL(ApplyFilterByEnterPressed()), "window", SLOT(ApplyFilter()), Auto},
    {"recordFromTime", SIGNAL(ApplyFilterByEnterPressed()), "window", SLOT(ApplyFilter()), Auto},
    {"recordToTime", SIGNAL(ApplyFilterByEnterPressed()), "window", SLOT(ApplyFilter()), Auto},
    {"recordSearchButton", SIGNAL(pressed()), "window", SLOT(ApplyFilter()), Auto},
    {"recordClearButton", SIGNAL(pressed()), "window", SLOT(ClearFilter()), Auto},
    {"playButton", SIGNAL(pressed()), "window", SLOT(PlayButtonPressed()), Auto},
    {"stopButton", SIGNAL(pressed()), "window", SLOT(StopButtonPressed()), Auto},
    {"positionSlider", SIGNAL(valueChanged(int)), "window", SLOT(valueChangeForSlider(int)), Auto},
    {"positionSlider", SIGNAL(sliderReleased()), "window", SLOT(recordSliderReleased()), Auto},
    {"esl", SIGNAL(conferenceEvent(EventSocketClient::Event)), "window",
     SLOT(conferenceEvent(EventSocketClient::Event)), Qt::QueuedConnection},
    {"positionTimer", SIGNAL(timeout()), "window", SLOT(recordSliderUpdate()), Auto},
    {"transferTimer", SIGNAL(timeout()), "window", SLOT(transferOverdue()), Auto},

    // Settings page: the sub-pages, then each sub-page's Cancel and Save.
    {"networkSettingsButton", SIGNAL(clicked()), "window", SLOT(ConnectionEditButtonPressed()), Auto},
    {"conferenceSettingsButton", SIGNAL(clicked()), "window", SLOT(ConferencesEditButtonPressed()), Auto},
    {"appearanceSettingsButton", SIGNAL(clicked()), "window", SLOT(AppearanceEditButtonPressed()), Auto},
    {"audioSettingsButton", SIGNAL(clicked()), "window", SLOT(AudioEditButtonPressed()), Auto},
    {"miscellaneousSettingsButton", SIGNAL(clicked()), "window", SLOT(MiscalleousButtonPressed()), Auto},
    {"cancelButton0", SIGNAL(pressed()), "window", SLOT(CancelSettingsChangePressed()), Auto},
    {"saveButton0", SIGNAL(pressed()), "window", SLOT(SaveSettingsPressed()), Auto},
    {"cancelButton1", SIGNAL(pressed()), "window", SLOT(CancelSettingsChangePressed()), Auto},
    {"saveButton1", SIGNAL(pressed()), "window", SLOT(SaveSettingsPressed()), Auto},
    {"cancelButton2", SIGNAL(pressed()), "window", SLOT(CancelSettingsChangePressed()), Auto},
    {"saveButton2", SIGNAL(pressed()), "window", SLOT(SaveSettingsPressed()), Auto},
    {"cancelButton3", SIGNAL(pressed()), "window", SLOT(CancelSettingsChangePressed()), Auto},
    {"saveButton3", SIGNAL(pressed()), "window", SLOT(SaveSettingsPressed()), Auto},
    {"cancelButton4", SIGNAL(pressed()), "window", SLOT(CancelSettingsChangePressed()), Auto},
    {"saveButton4", SIGNAL(pressed()), "window", SLOT(SaveSettingsPressed()), Auto},
    // Network.
    {"autoBindRadio", SIGNAL(clicked(bool)), "window", SLOT(AutoBindAddressSetupCheckboxclicked(bool)), Auto},
    {"manualBindRadio", SIGNAL(clicked(bool)), "window", SLOT(ManualBindAddressSetupCheckboxclicked(bool)),
     Auto},
    {"bindAddressEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"sipPortEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"mediaPortEdit", SIGNAL(textEdited(QString)), "window", SLOT(MediaPortEdittextEdited(QString)), Auto},
    {"reregistrationEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"externalUaCheck", SIGNAL(toggled(bool)), "window", SLOT(configurationChanged()), Auto},
    {"pstnContextEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    // Conferences.
    {"primaryConferenceEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"primaryDisplayNameEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"conferencePrefixEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"alarmDelayEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"callTimeoutEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"displayDisconnectedEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"displayFailedEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"connectionModeCombo", SIGNAL(currentIndexChanged(int)), "window", SLOT(configurationChanged()), Auto},
    // Appearance.
    {"interfaceScalingSlider", SIGNAL(valueChanged(int)), "window", SLOT(InterfaceScalingSliderChanged(int)),
     Auto},
    {"phoneBookFontCombo", SIGNAL(currentIndexChanged(int)), "window", SLOT(configurationChanged()), Auto},
    {"showLogCheck", SIGNAL(toggled(bool)), "window", SLOT(configurationChanged()), Auto},
    {"showCursorCheck", SIGNAL(toggled(bool)), "window", SLOT(configurationChanged()), Auto},
    {"showNumRegisteredCheck", SIGNAL(toggled(bool)), "window", SLOT(configurationChanged()), Auto},
    {"userSortCombo", SIGNAL(currentIndexChanged(int)), "window", SLOT(configurationChanged()), Auto},
    // Audio.
    {"inputDeviceCombo", SIGNAL(currentIndexChanged(int)), "window", SLOT(configurationChanged()), Auto},
    {"inputVolumeSlider", SIGNAL(valueChanged(int)), "window", SLOT(SoundInputVolumeSliderChanged(int)),
     Auto},
    {"outputDeviceCombo", SIGNAL(currentIndexChanged(int)), "window", SLOT(configurationChanged()), Auto},
    {"outputVolumeSlider", SIGNAL(valueChanged(int)), "window", SLOT(SoundOutputVolumeSliderChanged(int)),
     Auto},
    {"sipTestStartButton", SIGNAL(pressed()), "window", SLOT(pjsipStartSoundTest()), Auto},
    {"sipTestStopButton", SIGNAL(pressed()), "window", SLOT(pjsipStopSoundTest()), Auto},
    {"systemDeviceCombo", SIGNAL(currentIndexChanged(int)), "window", SLOT(configurationChanged()), Auto},
    {"systemVolumeSlider", SIGNAL(valueChanged(int)), "window", SLOT(SystemSoundVolumeSliderChanged(int)),
     Auto},
    {"systemTestStartButton", SIGNAL(pressed()), "window", SLOT(systemStartSoundTest()), Auto},
    {"systemTestStopButton", SIGNAL(pressed()), "window", SLOT(systemStopSoundTest()), Auto},
    // Miscellaneous, with the warnings about watched subscribers.
    {"watchedUsersEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"alarmSoundCheck", SIGNAL(toggled(bool)), "window", SLOT(configurationChanged()), Auto},
    {"userFileTemplateEdit", SIGNAL(textEdited(QString)), "window", SLOT(configurationChanged()), Auto},
    {"userModel", SIGNAL(setWarning(QString)), "errorPanel", SLOT(addError(QString)), Auto},
    {"userModel", SIGNAL(clearWarning(QString)), "errorPanel", SLOT(removeError(QString)), Auto},

    // Worker, models and links.
    {"window", SIGNAL(LoadFile(QString)), "sshWorker", SLOT(LoadFile(QString)), Auto},
    {"window", SIGNAL(SaveFile(QString, QString)), "sshWorker", SLOT(SaveFile(QString, QString)), Auto},
    {"window", SIGNAL(EraseFile(QString)), "sshWorker", SLOT(EraseFile(QString)), Auto},
    {"window", SIGNAL(ReregisterSSHKey(QString)), "sshWorker", SLOT(ReregisterSSHKey(QString)), Auto},
    {"sshWorker", SIGNAL(FileLoaded(QString)), "window", SLOT(FileLoaded(QString)), Auto},
    {"sshWorker", SIGNAL(FileSaved()), "window", SLOT(FileSaved()), Auto},
    {"sshWorker", SIGNAL(FileDeleted()), "window", SLOT(FileDeleted()), Auto},
    {"sshWorker", SIGNAL(FileLoadSaveError(QString)), "window", SLOT(FileLoadSaveError(QString)), Auto},
    {"sshWorker", SIGNAL(SSHKeyChanged(QString, QString, bool, int, QString)), "window",
     SLOT(SSHKeyChanged(QString, QString, bool, int, QString)), Auto},
    {"window", SIGNAL(ApplyRecordFilter(int, QDateTime, QDateTime)), "recordModel",
     SLOT(ApplyRecordFilter(int, QDateTime, QDateTime)), Auto},
    {"recordModel", SIGNAL(recordFilterDone()), "window", SLOT(recordFilterDone()), Auto},
    {"esl", SIGNAL(connectionIsDead(bool)), "window", SLOT(eslConnectionDead(bool)), Auto},
    {"esl", SIGNAL(requestLost(QString, bool, QVariant)), "window",
     SLOT(eslRequestLost(QString, bool, QVariant)), Auto},
    {"sipUA", SIGNAL(registrationError(QString)), "window", SLOT(uaRegistrationError(QString)),
     Qt::QueuedConnection},

    // Key filter, last.
    {"keyReceiver", SIGNAL(ShowHideAllUsersGroup()), "userView", SLOT(showHideAllUsersGroup()), Auto},
    {"keyReceiver", SIGNAL(quit()), "application", SLOT(quit()), Auto},
};

// "triggered()" from SIGNAL(triggered()) ("2triggered()"), in Qt's normal form.
QString methodText(const char *method)
{
    // Skipping the first character drops the marker digit, and normalizedSignature removes the
    // spaces Qt ignores, so "2dataChanged(QModelIndex, QModelIndex, QVector<int>)" becomes
    // "dataChanged(QModelIndex,QModelIndex,QVector<int>)".
    return QString::fromLatin1(QMetaObject::normalizedSignature(method + 1));
}

// Gives a row as one line of text: sender name, signal, an arrow, receiver name, method, and a tag
// for queued rows. It is shared by wiringDescriptions and wire(), so a failure line matches its
// line in the full list.
QString describe(const Wire &wire)
{
    // For example, the first toolbar row reads "conferencesAction triggered() -> window
    // HomeButtonPressed()".
    QString text = QStringLiteral("%1 %2 -> %3 %4")
                       .arg(QLatin1String(wire.sender), methodText(wire.signal), QLatin1String(wire.receiver),
                            methodText(wire.method));
    // Only queued rows are tagged; the auto rows, which are the rest of the table, get no suffix,
    // so the esl conferenceEvent row ends in " [queued]".
    if (wire.type == Qt::QueuedConnection)
        text += QStringLiteral(" [queued]");
    return text;
}

} // namespace

// Lists every row in table order, built from the table alone, whether or not its ends exist now.
// No object is looked up and nothing is connected.
QStringList MainWindow::wiringDescriptions()
{
    QStringList out;
    for (const Wire &wire : table)
        out << describe(wire);
    return out;
}

// Resolves a row's end name to an object, or to nullptr when it cannot be resolved uniquely.
QObject *MainWindow::wiringEndpoint(const QString &name)
{
    // The fixed names are checked before the child search; their members may be null, for example
    // a model that has not been created yet.
    const std::pair<const char *, QObject *> named[] = {
        {"window", this},
        {"application", qApp},
        {"esl", esl},
        {"userModel", userModel},
        {"conferenceModel", conferenceModel},
        {"recordModel", recordModel},
        {"sshWorker", sshWorker},
        {"sipUA", &sipUA},
    };
    // A matching key returns its pointer even when it is null, without any child search, so a
    // child with the objectName "userModel" never stands in for a missing model.
    for (const auto &[key, object] : named)
        if (name == QLatin1String(key))
            return object;
    // findChildren searches all descendants by objectName, not just direct children.
    const QList<QObject *> found = findChildren<QObject *>(name);
    // Zero matches and two or more matches both give nullptr: two widgets that share the
    // objectName "playButton" would leave that row unconnected instead of picking either one.
    return found.size() == 1 ? found.first() : nullptr;
}

// Connects the table row by row and records each row that could not be connected; rows that
// connect leave no trace.
void MainWindow::wire()
{
    // Cleared first, so failedWiring holds only the rows that failed in this call.
    failedWiring.clear();
    // Rows are connected in table order, and Qt calls the slots of one signal in the order they
    // were connected, so for filterCloseButton's pressed(), the window's FilterCloseButtonPressed
    // runs before userView's setFilter().
    for (const Wire &wire : table) {
        // Both ends are looked up again for each row, with no caching, so a missing object makes
        // every row that names it fail.
        QObject *sender = wiringEndpoint(QLatin1String(wire.sender));
        QObject *receiver = wiringEndpoint(QLatin1String(wire.receiver));
        // connect is tried only when both ends exist. With both found, it still fails when either
        // method name is unknown or the arguments do not fit, for example a slot that takes more
        // arguments than the signal gives.
        if (sender && receiver && connect(sender, wire.signal, receiver, wire.method, wire.type))
            continue;
        // The same text as the row's entry in wiringDescriptions, without the reason.
        const QString row = describe(wire);
        failedWiring << row;
        QString reason;
        // Both reasons can appear together; when both ends were found the reason stays empty,
        // which means connect itself refused the row.
        if (!sender)
            reason += QStringLiteral(" (no sender)");
        if (!receiver)
            reason += QStringLiteral(" (no receiver)");
        // Each failed row is logged at critical level with its reason, and wire() goes on to the
        // next row instead of stopping.
        qCritical().noquote() << "MainAppFrameWindow3::wire(): not connected:" << row + reason;
    }
}
