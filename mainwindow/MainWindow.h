// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CallControl.h"
#include "ConferenceListView.h"
#include "ConferenceParticipantsView.h"
#include "ConnectionModes.h"
#include "EventSocketClient.h"
#include "PlaybackClock.h"
#include "RecordListView.h"
#include "RecordPlayback.h"
#include "SettingsRules.h"
#include "SubscriberCard.h"
#include "SubscriberEditDialog.h"
#include "SubscriberProfile.h"
#include "UserListView.h"

#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariant>

class ComboBoxWithApplyFilter;
class DateEditWithApplyFilter;
class DoubleLineButton;
class ErrorPanel;
class WindowShortcuts;
class QAudioDeviceInfo;
class LineEditEscapeKey;
class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolBar;
class QToolButton;
class TelephoneNumberDlg;
class TimeEditWithApplyFilter;

// The console's one window during a sign-in period: a toolbar of pages at the left, the warning
// panel across the top, and the pages below it (conferences, call records, an empty page, settings,
// phone book). The constructor builds every page, puts the SSH worker on the window's own thread,
// makes the window's connections (one table, see MainWindowWiring.cpp) and adds the
// dispatcher's SIP account.
//
// The slots are spread over files by subject: MainWindow.cpp (construction, page switching,
// the subscriber filter, the end of the period), MainWindowPages.cpp and
// MainWindowSettings.cpp (the pages' widgets), MainWindowPlayback.cpp (the records
// page's filter and playback), MainWindowCalls.cpp (calling into a conference),
// MainWindowConferences.cpp (the conference page's operations and the dial pad),
// MainWindowPrimary.cpp (keeping the console in the primary conference),
// MainWindowSubscribers.cpp (subscriber profiles: files on the server, loud-alarm entries,
// the directory reload and the server's host key), MainWindowWiring.cpp (the connections),
// MainWindowSettingsSave.cpp (editing, saving and cancelling the settings),
// MainWindowSound.cpp (volumes, microphone, sound tests, SIP registration errors) and
// MainWindowPhoneBook.cpp (the phone-book page).
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum Page
    {
        ConferencesPage = 0,
        RecordsPage = 1,
        EmptyPage = 2,
        SettingsPage = 3,
        PhoneBookPage = 4
    };

    MainWindow();
    ~MainWindow() override;

    // Ends the SSH worker's thread and waits for it (the close handling does the same); the entry
    // point calls it when its event loop ended without the window being closed.
    void endWorkerThread();
    bool workerThreadRunning() const { return sshThread.isRunning(); }
    QThread *workerThread() { return &sshThread; }
    // Detaches the program-log view from the main log; the entry point calls it at the end of the
    // period, and the destructor makes sure of it.
    void detachLog();

    // The connections of the window, one text per row of its table in the order they are made
    // ("sender signal -> receiver slot [queued]"), and the rows that could not be made.
    static QStringList wiringDescriptions();
    QStringList wiringFailures() const { return failedWiring; }
    // Whether a transfer of the console into the primary conference has not been seen through yet.
    bool transferPending() const { return transferInProgress; }

    // The command that stops the conference player of a conference; null (and a warning logged)
    // when the name cannot be spliced into a command.
    static QString playbackStopRequest(const QString &conference);
    // Closes a pending subscriber dialog and lets it delete itself: it may be waiting in a message
    // box of its own. The pointer is cleared.
    template <class Dialog> static void closePendingDialog(QPointer<Dialog> &dialog)
    {
        closeDialogLater(dialog.data());
        dialog = nullptr;
    }
    static void closeDialogLater(QDialog *dialog);
    // "Громкость" with the level in percent at the right of a column of `width` pixels; a level
    // outside 0..100 gives "Громкость" alone.
    static QString volumeLabelText(const QFontMetrics &metrics, int level, int width = 320);
    // The text of the box that tells the dispatcher which commands were lost with the connection to
    // the server: each in the dispatcher's words (DispatcherCommand::text), "(отправлена, ответа
    // нет)" after one that was written but not answered.
    static QString lostCommandsText(const QList<QPair<QString, bool>> &lost);
    // The name the window takes for the platform's default sound output, instead of the one Qt
    // Multimedia gives; a null name gives that one back.
    static void setPlatformOutputDeviceForTesting(const QString &name);

signals:
    void ApplyRecordFilter(int iFilteredConferences, QDateTime from, QDateTime to);
    void LoadFile(QString qsFileName);
    void SaveFile(QString qsFileName, QString qsFileContent);
    void EraseFile(QString qsFileName);
    // Records the server key with this fingerprint, which the dispatcher approved.
    void ReregisterSSHKey(QString qsFingerprint);

public slots:
    void HomeButtonPressed();
    void SoundButtonPressed();
    void PreferencesButtonPressed();
    void toggleShowUnregistered();
    void FilterZoomButtonPressed();
    void FilterCloseButtonPressed();
    void eslConnectionDead(bool dead);
    // A command without a reply slot (mute, kick, hang-up...) was lost with the connection: the
    // commands the dispatcher gave (those sent with a DispatcherCommand as context) are told in one
    // box for all those lost in one turn, or, while the window is hidden or minimised, for all those
    // lost until it shows again. The server's line is in the main log.
    void eslRequestLost(QString request, bool written, QVariant context);

    // Records page: the filter, the selected record and its playback through the conference player
    // (MainWindowPlayback.cpp). The five results are reply slots, invoked by name.
    void ApplyFilter();
    void ClearFilter();
    void PlayButtonPressed();
    void StopButtonPressed();
    void recordSliderUpdate(qlonglong posMS);
    void recordSliderUpdate();
    void playFileResult(QString res, QVariant context);
    void pausePlayResult(QString res, QVariant context);
    void stopResult(QString res, QVariant context);
    void stopResult2(QString res, QVariant context);
    void fileSeekResult(QString res, QVariant context);
    void valueChangeForSlider(int value);
    void recordSliderReleased();
    void recordSelected(QModelIndex index);
    void recordDeselected();
    void recordFilterDone();
    void recordingTime(QDateTime start, QDateTime end, QString file);
    void conferenceEvent(EventSocketClient::Event event);

    // Calling into a conference. Every call the console places starts in the three-argument form;
    // the set form calls each address into the selected conference.
    void callToConference(QSet<QString> users);
    void callToConference(QString confName, QString uri, bool pstn = false);
    // Reply slots of the call's steps: "api create_uuid", "bgapi originate", and the announcement of
    // its placeholder member.
    void doCallToConference(QString res, QVariant ctx);
    void saveCallJobId(QString res, QVariant ctx);
    void callAnnounced(QString res, QVariant ctx);

    // Settings page: its sub-pages, editors, saving and cancelling.
    void ConnectionEditButtonPressed();
    void ConferencesEditButtonPressed();
    void AppearanceEditButtonPressed();
    void AudioEditButtonPressed();
    void MiscalleousButtonPressed();
    void configurationChanged();
    void MediaPortEdittextEdited(QString text);
    void AutoBindAddressSetupCheckboxclicked(bool checked);
    void ManualBindAddressSetupCheckboxclicked(bool checked);
    void InterfaceScalingSliderChanged(int value);
    void SaveSettingsPressed();
    void CancelSettingsChangePressed();

    // Sound: volumes, the microphone, sound tests and SIP registration errors.
    void MicrophoneButtonPressed();
    void SoundInputVolumeSliderChanged(int value);
    void SoundOutputVolumeSliderChanged(int value);
    void SystemSoundVolumeSliderChanged(int value);
    void systemStartSoundTest();
    void systemStopSoundTest();
    void pjsipStartSoundTest();
    void pjsipStopSoundTest();
    void uaRegistrationError(QString error);

    // Phone-book page.
    void PhonebookButtonPressed();

    // Subscriber administration (MainWindowSubscribers.cpp).
    void userInformation(QString uri);
    void EditUsersButtonPressed();
    void FileLoaded(QString qsFileText);
    void FileSaved();
    void FileDeleted();
    void FileLoadSaveError(QString qsWarningMessage);
    void SSHKeyChanged(QString qsUserToLoad, QString qsFileContent, bool bErase, int iKnownHostState,
                       QString qsFingerprint);
    void UserInfoDlgFinished(int Result);
    void UserEditDlgFinished(int Result);
    void reportEslError(QString res, QVariant context);

    // The conference page: creating, ending and recalling conferences, following the conference
    // list's selection, and the dial pad for telephone numbers (MainWindowConferences.cpp).
    void EditUsersListButtonPressed();
    void EndConferenceButtonPressed();
    void StartConferenceButtonPressed();
    void conferenceSelected(QModelIndex index);
    void conferenceDeselected(QModelIndex index);
    void conferenceRowsChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles);
    void TelephoneButtonPressed();
    void TelephoneNumberaccepted();
    void TelephoneNumberrejected();

    // Keeping the console in the primary conference by the connection mode
    // (MainWindowPrimary.cpp). dispatcherLeftConference() is also what a settings save ends
    // with; transferResult is a reply slot, invoked by name.
    void userEnteredConference(QString confName, QString uri);
    void userLeftConference(QString confName, QString uri);
    void dispatcherLeftConference();
    void dispatcherCallError(QString confName, QString error);
    void transferResult(QString res, QVariant ctx);
    // An accepted transfer of the console has not been seen through in time.
    void transferOverdue();

public:
    // Subscriber administration: the loud-alarm entries and the directory reload.
    void insertAlarmEntry(const QString &userId, const QString &address, int slot);
    void deleteAlarmEntry(const QString &userId);
    void reloadXml();
    // The file operations handed to the SSH worker and not answered yet, oldest first.
    int pendingFileOperations() const { return fileOperations.size(); }
    bool savePending() const { return userSavePending; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Commands lost with the connection that the next box tells of, in the dispatcher's words, and
    // whether that box is on its way.
    QList<QPair<QString, bool>> lostCommands;
    bool lostCommandsBoxDue = false;
    // Shows the box of the lost commands at the next turn, unless the window is hidden or minimised:
    // then when it shows again.
    void tellLostCommands();

    // Construction, in the order the constructor runs them.
    void buildToolBar();
    void buildCentralArea();
    QWidget *buildConferencesPage();
    QWidget *buildSubscriberColumn();
    QWidget *buildConferenceColumn();
    QWidget *buildMemberColumn();
    QWidget *buildLogColumn();
    QWidget *buildRecordsPage();
    QWidget *buildRecordFilterColumn();
    QWidget *buildRecordDetailsColumn();
    QWidget *buildSettingsPage();
    QWidget *buildSettingsMenu();
    QWidget *buildSettingsSubPage(int index, const QString &title, QWidget *content);
    QWidget *buildNetworkSettings();
    QWidget *buildConferenceSettings();
    QWidget *buildAppearanceSettings();
    QWidget *buildAudioSettings();
    QWidget *buildMiscellaneousSettings();
    // Settings: the sound devices listed and the stored ones chosen (and applied to the SIP agent when
    // `apply`), the editors showing the stored settings, and what they show as a form to store.
    // The listing returns the platform's output devices it showed in the system-sound box.
    QList<QAudioDeviceInfo> listSoundDevices();
    void selectStoredDevices(bool apply);
    void setUpVolumeSliders(const QList<QAudioDeviceInfo> &listedDevices);
    void showStoredSettings();
    SettingsRules::Form settingsForm() const;
    void showSettingsSubPage(int index);
    void setSettingsButtonsEnabled(bool enabled);
    void switchSipAgent();
    // The warning panel's alarm device from the stored settings (none while the alarm is off), and
    // the platform's default sound output, which plays it when no device is stored. The devices are
    // listed again unless the caller has just listed them: a device plugged in since the window was
    // built is found when the settings are saved or a sound test ends.
    void applyAlarmDevice(const QList<QAudioDeviceInfo> *listedDevices = nullptr);
    static QString platformOutputDevice();
    void applyPhoneBookFontSize();
    QWidget *buildPhoneBookPage();
    // Pieces every page is built from.
    static QLabel *headerLabel(const QString &text, const QString &objectName, int height = 50);
    static QPushButton *iconButton(const QString &icon, const QString &toolTip, const QString &objectName);
    static QFrame *panel(const QString &objectName);
    void wire();
    QObject *wiringEndpoint(const QString &name);
    void addSipAccount();

    // Page switching: restyles the four page actions and shows the page.
    void showPage(int page);
    void setActionIcon(QAction *action, const QString &resource);
    void setActionSelected(QAction *action, bool selected);
    void setMicrophoneIcon(bool on);

    // Record playback.
    void setPlayButtonIcon(bool pause);
    // The records page's player forgets the selected record's recording: the slider at its start,
    // no position text, no running position.
    void forgetRecording();
    void failedPlayerCommand(const char *command, const QString &box, const QString &reply);
    // The conference page.
    void buildDialPad();
    // The selected conference; false, and the dispatcher told, when none is selected.
    bool selectedConference(QString &name);
    // Calls subscribers, and numbers through the telephone gateway, into the selected conference.
    void callIntoSelected(const QSet<QString> &users, const QSet<QString> &numbers);
    // The primary conference as the connection mode sees it.
    ConnectionModes::Situation primarySituation() const;
    void transferToPrimary();
    void leavePrimary();
    // Calling: the placeholder member of a call, announced to every console through the server, or
    // shown here alone when the announcement cannot go there.
    void announceCall(const CallControl::Call &call, const QString &callUuid, const QString &jobUuid);
    void showCallHere(const CallControl::Call &call, const QString &callUuid, const QString &jobUuid);

    // Subscriber administration. A file operation handed to the SSH worker: the worker answers every
    // one, in the order they were handed over, so each answer belongs to the oldest pending one.
    struct FileOperation
    {
        enum Kind
        {
            None,
            Load,
            Save,
            Erase
        } kind = None;
        QString fileName;
        QString userName;
        QString content;
        // The loud-alarm setting a save applies once the file is written.
        QString alarmSetting;
    };
    void startFileOperation(const FileOperation &operation);
    FileOperation takeFileOperation(const char *answer);
    bool saveInFlight() const;
    void fileOperationFailed(const FileOperation &operation, const QString &message);
    void applyAlarmSetting(const QString &userId, const QString &setting);

    // Toolbar.
    QToolBar *toolBar = nullptr;
    QAction *conferencesAction = nullptr;
    QAction *recordsAction = nullptr;
    QAction *settingsAction = nullptr;
    QAction *phoneBookAction = nullptr;
    QAction *microphoneAction = nullptr;

    ErrorPanel *errorPanel = nullptr;
    QStackedWidget *pageStack = nullptr;
    int savedMicrophoneLevel = 0;

    // Conferences page.
    UserListView userView;
    ConferenceListView conferenceView;
    ConferenceParticipantsView memberView;
    QStackedWidget *filterStack = nullptr;
    LineEditEscapeKey *filterLine = nullptr;
    QPushButton *showUnregisteredButton = nullptr;
    QPushButton *addUserButton = nullptr;
    QPushButton *filterButton = nullptr;
    QPushButton *filterCloseButton = nullptr;
    QPushButton *createConferenceButton = nullptr;
    QLabel *memberTitleLabel = nullptr;
    QPushButton *endConferenceButton = nullptr;
    QPushButton *callMembersButton = nullptr;
    QPushButton *pstnButton = nullptr;
    TelephoneNumberDlg *dialPad = nullptr;
    // The dispatcher opened the dial pad and has not closed it: it shows whenever the page does.
    bool dialPadOpen = false;
    // Subscriber administration: the dialogs the window regards as open (they delete themselves), the
    // file operations in flight, the profile last read and its loud-alarm setting.
    QPointer<SubscriberCard> userInfoDialog;
    QPointer<SubscriberEditDialog> userEditDialog;
    QList<FileOperation> fileOperations;
    bool userSavePending = false;
    QString requestedUserName;
    SubscriberProfile currentProfile;
    QString alarmSetting;
    QWidget *logPanel = nullptr;
    QPlainTextEdit *logView = nullptr;

    // Records page.
    RecordListView recordView;
    QListView recordMemberView;
    ComboBoxWithApplyFilter *recordTypeCombo = nullptr;
    DateEditWithApplyFilter *recordFromDate = nullptr;
    DateEditWithApplyFilter *recordToDate = nullptr;
    TimeEditWithApplyFilter *recordFromTime = nullptr;
    TimeEditWithApplyFilter *recordToTime = nullptr;
    QPushButton *recordSearchButton = nullptr;
    QPushButton *recordClearButton = nullptr;
    QLabel *recordWaitLabel = nullptr;
    QLabel *recordTitleLabel = nullptr;
    QLabel *recordDateLabel = nullptr;
    QLabel *recordTimeLabel = nullptr;
    QLabel *recordStartLabel = nullptr;
    QLabel *recordEndLabel = nullptr;
    QPushButton *playButton = nullptr;
    QPushButton *stopButton = nullptr;
    QSlider *positionSlider = nullptr;
    QLabel *positionLabel = nullptr;
    QIcon pauseIcon;
    QIcon playIcon;
    // Record playback: the conference the record plays into, the selected record's recording, and
    // where the playback stands.
    QString playConference;
    QDateTime recordStart;
    QDateTime recordEnd;
    qint64 recordDuration = 1; // whole seconds, at least 1
    QString recordFile;
    bool playing = false;
    bool paused = false;
    // The stop before playing and the play that a press of Play sent, while they are on their way.
    RecordPlayback::Start playStart;
    // Stops sent (Stop, a record selected or the selection cleared) and not answered yet.
    int stopsPending = 0;
    PlaybackClock playClock;
    qint64 playBase = 0; // the position, in milliseconds, at the last restart of playClock
    QTimer positionTimer;
    qint64 shownSecond = -1;
    // Call control: the time after a call into the primary conference during which the console
    // does not call itself in, and a transfer of the console into it on its way (for a bounded
    // time once the server accepted it).
    QTimer primaryCallTimer;
    bool transferInProgress = false;
    QTimer transferTimer;
    // The calls on their way to their announcement: "<conference>\n<presence>".
    QSet<QString> callsUnderway;

    // Settings page.
    QList<DoubleLineButton *> settingsMenuButtons;
    QStackedWidget *settingsStack = nullptr;
    QList<QPushButton *> cancelButtons;
    QList<QPushButton *> saveButtons;
    // Network.
    QScrollArea *networkScroll = nullptr;
    QWidget *networkHeader = nullptr;
    QWidget *networkForm = nullptr;
    QRadioButton *autoBindRadio = nullptr;
    QRadioButton *manualBindRadio = nullptr;
    QLineEdit *bindAddressEdit = nullptr;
    QLineEdit *sipPortEdit = nullptr;
    QLineEdit *mediaPortEdit = nullptr;
    QLineEdit *reregistrationEdit = nullptr;
    QLineEdit *pstnContextEdit = nullptr;
    QCheckBox *externalUaCheck = nullptr;
    // Conferences.
    QLineEdit *primaryConferenceEdit = nullptr;
    QLineEdit *primaryDisplayNameEdit = nullptr;
    QLineEdit *conferencePrefixEdit = nullptr;
    QComboBox *connectionModeCombo = nullptr;
    QLineEdit *alarmDelayEdit = nullptr;
    QLineEdit *callTimeoutEdit = nullptr;
    QLineEdit *displayDisconnectedEdit = nullptr;
    QLineEdit *displayFailedEdit = nullptr;
    // Appearance.
    QScrollArea *appearanceScroll = nullptr;
    QWidget *appearanceHeader = nullptr;
    QWidget *appearanceForm = nullptr;
    QComboBox *phoneBookFontCombo = nullptr;
    QCheckBox *showLogCheck = nullptr;
    QCheckBox *showCursorCheck = nullptr;
    QCheckBox *showNumRegisteredCheck = nullptr;
    QComboBox *userSortCombo = nullptr;
    QLabel *interfaceScalingLabel = nullptr;
    QSlider *interfaceScalingSlider = nullptr;
    // Audio.
    QComboBox *outputDeviceCombo = nullptr;
    QComboBox *inputDeviceCombo = nullptr;
    QComboBox *systemDeviceCombo = nullptr;
    QLabel *outputVolumeLabel = nullptr;
    QLabel *inputVolumeLabel = nullptr;
    QLabel *systemVolumeLabel = nullptr;
    QSlider *outputVolumeSlider = nullptr;
    QSlider *inputVolumeSlider = nullptr;
    QSlider *systemVolumeSlider = nullptr;
    QPushButton *sipTestStartButton = nullptr;
    QPushButton *sipTestStopButton = nullptr;
    QPushButton *systemTestStartButton = nullptr;
    QPushButton *systemTestStopButton = nullptr;
    // Miscellaneous.
    QLineEdit *watchedUsersEdit = nullptr;
    QCheckBox *alarmSoundCheck = nullptr;
    QLineEdit *userFileTemplateEdit = nullptr;

    // Phone-book page, and the file as it was when the page last showed it.
    QPlainTextEdit *phoneBookView = nullptr;
    QFileInfo phoneBookFileInfo;

    WindowShortcuts *keyReceiver = nullptr;
    QStringList failedWiring;
    // Last: the worker's thread is ended before anything else of the window goes.
    QThread sshThread;
};
