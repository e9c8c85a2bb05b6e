// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: construction, the toolbar and page switching, the subscriber filter, the
// server-silence and link-down warnings and the end of the sign-in period.
#include "MainWindow.h"

#include "DispatcherCommand.h"
#include "ErrorPanel.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "LineEditEscapeKey.h"
#include "LinkWarning.h"
#include "Logger.h"
#include "Look.h"
#include "MessageBoxes.h"
#include "PacedRepaint.h"
#include "RecordPlayback.h"
#include "SSHCommands.h"
#include "SipAgent.h"
#include "TelephoneNumberDlg.h"
#include "UserListModel.h"
#include "WindowShortcuts.h"
#include "XMLConfig.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// The same text raises and withdraws the warning; the panel keeps one entry per distinct text, so
// repeated reports of silence show one warning.
const QString serverSilent = QStringLiteral("Нет ответа от сервера FreeSwitch");

// The page actions' icons: normal, and white for the page shown.
struct PageIcons
{
    const char *normal;
    const char *selected;
};
// Both tables and the action lists in buildToolBar and showPage share one order: conferences,
// records, settings, phone book.
const PageIcons pageIcons[] = {
    {":/Data/menu_conferences.png", ":/Data/menu_conferences_white.png"},
    {":/Data/menu_audiologs.png", ":/Data/menu_audiologs_white.png"},
    {":/Data/menu_settings.png", ":/Data/menu_settings_white.png"},
    {":/Data/menu_logs.png", ":/Data/menu_logs_white.png"},
};
const int pageOfAction[] = {MainWindow::ConferencesPage, MainWindow::RecordsPage, MainWindow::SettingsPage,
                            MainWindow::PhoneBookPage};

const char *const microphoneOn = ":/Data/menu_mic-10.png";
const char *const microphoneMuted = ":/Data/menu_mic-mute.png";

// The toolbar's buttons; the page shown has the property "selected".
QString toolBarStyle()
{
    // The look follows each button's dynamic property "selected"; %3 serves twice so that hovering
    // the shown page's button keeps the accent colour.
    return QStringLiteral("QToolButton { border: 0px solid white; background: %1; padding: 0px; }"
                          "QToolButton:hover { background: %2; }"
                          "QToolButton[selected=\"true\"] { background: %3; }"
                          "QToolButton[selected=\"true\"]:hover { background: %3; }"
                          "QToolTip { background: white; }")
        .arg(Look::toolbarButton().name(), Look::toolbarButtonHover().name(), Look::accent().name());
}

} // namespace

MainWindow::MainWindow() : QMainWindow(nullptr)
{
    restartRequested = 0;
    setWindowTitle(QStringLiteral("Velmar-Didididezu-830"));
    // The level the microphone switch returns to, taken from the configuration before any slider
    // exists.
    savedMicrophoneLevel = config.InputSoundDeviceVolume;

    // Toolbar and central area are both built before wire() connects them and before the first
    // rows are made current.
    buildToolBar();
    buildCentralArea();
    keyReceiver = new WindowShortcuts(this);
    keyReceiver->setObjectName(QStringLiteral("keyReceiver"));

    sshThread.setObjectName(QStringLiteral("sshThread"));
    // Moved before the thread is started below, so queued calls to the worker run on the SSH
    // thread from the first one.
    if (sshWorker)
        sshWorker->moveToThread(&sshThread);
    wire();

    // The current rows are set once the views are connected, so the window hears of them.
    userView.setCurrentIndex(userView.model() ? userView.model()->index(0, 0) : QModelIndex());
    conferenceView.setCurrentIndex(conferenceView.model() ? conferenceView.model()->index(0, 0)
                                                          : QModelIndex());

    // The link's own warning first: while it is down the rest of the picture is not current.
    new LinkWarning(esl, userModel, conferenceModel, errorPanel, this);

    // Warnings about watched subscribers start with the window. A panel of a later sign-in period
    // also gets those that the model raised while no window was there to show them.
    if (userModel) {
        userModel->setMandatoryUserList(config.WarningForUser);
        userModel->repeatWarnings();
    }

    // With an external user agent the built-in SIP agent gets no account.
    if (!config.ExternalUA)
        addSipAccount();
    sshThread.start(QThread::InheritPriority);
    // Key events sent to the window pass first through keyReceiver.
    installEventFilter(keyReceiver);
    new PacedRepaint(this);
    // The log line counts the rows of wiringDescriptions() less those recorded in failedWiring.
    const int rows = wiringDescriptions().size();
    qInfo("MainAppFrameWindow3::MainAppFrameWindow3(): built, %d of %d connections made",
          int(rows - failedWiring.size()), rows);
}

MainWindow::~MainWindow()
{
    // Nulled so that nothing later in the teardown reaches the deleted dial pad.
    delete dialPad;
    dialPad = nullptr;
    // closeEvent may have ended the thread already; quitting and waiting again on a finished
    // thread return at once.
    endWorkerThread();
    // The log stops writing into its view before the view goes with the window's children.
    detachLog();
    // Stopping the alarm's sound output may run the event loop (PulseAudio does): the panel goes
    // while the rest of the window is still whole, not among its children's deletion.
    delete errorPanel;
    errorPanel = nullptr;
}

void MainWindow::endWorkerThread()
{
    // quit ends the thread's event loop and wait blocks until it has, so no worker slot runs after
    // this returns.
    sshThread.quit();
    sshThread.wait();
}

void MainWindow::detachLog()
{
    if (logView) {
        mainLog.setTextView(nullptr);
        logView = nullptr;
    }
}

void MainWindow::buildToolBar()
{
    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(58, 48));
    toolBar->setContentsMargins(0, 0, 0, 0);
    toolBar->setStyleSheet(toolBarStyle());
    // Docked on the left, so the actions run top to bottom.
    addToolBar(Qt::LeftToolBarArea, toolBar);

    // Each entry holds the address of its member, so the loop below fills all four page actions.
    const struct
    {
        QAction **action;
        const char *name;
        QString text;
    } pages[] = {
        {&conferencesAction, "conferencesAction", QStringLiteral("Конференции")},
        {&recordsAction, "recordsAction", QStringLiteral("Записи переговоров")},
        {&settingsAction, "settingsAction", QStringLiteral("Настройки программы")},
        {&phoneBookAction, "phoneBookAction", QStringLiteral("Телефонный справочник")},
    };
    for (const auto &page : pages) {
        QAction *action = toolBar->addAction(page.text);
        action->setObjectName(QLatin1String(page.name));
        action->setToolTip(page.text);
        *page.action = action;
    }
    // The expanding spacer pushes the microphone action to the far end, away from the page
    // actions.
    auto *spacer = new QWidget(toolBar);
    spacer->setObjectName(QStringLiteral("toolBarSpacer"));
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    toolBar->addWidget(spacer);
    microphoneAction = toolBar->addAction(QStringLiteral("Выключить микрофон"));
    microphoneAction->setObjectName(QStringLiteral("microphoneAction"));
    // The microphone is live at the level its slider will show.
    setMicrophoneIcon(SettingsRules::sliderLevel(config.InputSoundDeviceVolume) > 0);

    // Margins go on the button widgets the toolbar made for the actions; the spacer's widget gets
    // them as well.
    for (QAction *action : toolBar->actions()) {
        if (QWidget *button = toolBar->widgetForAction(action))
            button->setContentsMargins(0, 0, 0, 0);
    }
    const QList<QAction *> pageActions{conferencesAction, recordsAction, settingsAction, phoneBookAction};
    for (int i = 0; i < pageActions.size(); ++i) {
        // Only the first action starts white and selected, matching the conferences page that
        // buildCentralArea makes current.
        setActionIcon(pageActions[i], QLatin1String(i == 0 ? pageIcons[i].selected : pageIcons[i].normal));
        setActionSelected(pageActions[i], i == 0);
    }
    // The microphone is a switch, not a page, so its button never gets the selected background.
    setActionSelected(microphoneAction, false);
}

void MainWindow::buildCentralArea()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Above the page stack and hidden until a warning comes; from then on the panel shows and
    // hides itself with its queue.
    errorPanel = new ErrorPanel(central);
    errorPanel->setObjectName(QStringLiteral("errorPanel"));
    errorPanel->hide();
    layout->addWidget(errorPanel);

    pageStack = new QStackedWidget(central);
    pageStack->setObjectName(QStringLiteral("pageStack"));
    pageStack->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageStack);
    setCentralWidget(central);
    setWindowIcon(QIcon(QStringLiteral(":/Data/blue.ico")));

    pageStack->addWidget(buildConferencesPage());
    pageStack->addWidget(buildRecordsPage());
    // The empty page holds its place in the stack: showPage and setCurrentIndex use the page
    // values as stack indices, so they must match the order of these addWidget calls.
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("emptyPage"));
    pageStack->addWidget(empty);
    pageStack->addWidget(buildSettingsPage());
    pageStack->addWidget(buildPhoneBookPage());
    pageStack->setCurrentIndex(ConferencesPage);
}

void MainWindow::addSipAccount()
{
    // On failure the agent's own accountError text is shown after the URI.
    if (sipUA.addAccount(config.LoginUri.toUtf8(), config.LoginPassword.toUtf8()))
        return;
    MessageBoxes::warning(QString(), QStringLiteral("Не удалось подключиться к ") + config.LoginUri +
                                         QStringLiteral(": ") + QString::fromUtf8(sipUA.accountError));
}

void MainWindow::setActionIcon(QAction *action, const QString &resource)
{
    action->setIcon(QIcon(resource));
    // Which image the action shows, for whoever checks the toolbar.
    action->setProperty("iconResource", resource);
}

void MainWindow::setActionSelected(QAction *action, bool selected)
{
    // Kept on the action for whoever reads it; the button's copy is the one the stylesheet reads.
    action->setProperty("selected", selected);
    if (QWidget *button = toolBar->widgetForAction(action)) {
        button->setProperty("selected", selected);
        // The style reads dynamic properties only when polishing; without unpolish and polish the
        // button keeps its old background.
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->update();
    }
}

void MainWindow::setMicrophoneIcon(bool on)
{
    setActionIcon(microphoneAction, QLatin1String(on ? microphoneOn : microphoneMuted));
    microphoneAction->setToolTip(on ? QStringLiteral("Выключить микрофон")
                                    : QStringLiteral("Включить микрофон"));
}

void MainWindow::showPage(int page)
{
    // Showing the page already shown does nothing, which also leaves the dial pad as it is.
    if (pageStack->currentIndex() == page)
        return;
    const QList<QAction *> pageActions{conferencesAction, recordsAction, settingsAction, phoneBookAction};
    for (int i = 0; i < pageActions.size(); ++i) {
        // For example, with page SettingsPage only the settings action gets the white icon and the
        // selected property.
        const bool target = pageOfAction[i] == page;
        setActionIcon(pageActions[i], QLatin1String(target ? pageIcons[i].selected : pageIcons[i].normal));
        setActionSelected(pageActions[i], target);
    }
    pageStack->setCurrentIndex(page);
    // The dial pad belongs to the conference page: it comes back with the page while it is open.
    if (page == ConferencesPage)
        dialPad->setVisible(dialPadOpen);
    else
        dialPad->hide();
}

void MainWindow::HomeButtonPressed()
{
    showPage(ConferencesPage);
}

void MainWindow::SoundButtonPressed()
{
    showPage(RecordsPage);
}

void MainWindow::PreferencesButtonPressed()
{
    showPage(SettingsPage);
}

void MainWindow::toggleShowUnregistered()
{
    const bool show = !userView.showUnregistered();
    userView.setShowUnregistered(show);
    // sender() is a push button only when this slot runs from such a click; otherwise the icon
    // stays as it is.
    if (auto *button = qobject_cast<QPushButton *>(sender())) {
        const QString icon = show ? QStringLiteral(":/Data/showUnregistered.png")
                                  : QStringLiteral(":/Data/hideUnregistered.png");
        button->setIcon(QIcon(icon));
        button->setProperty("iconResource", icon);
    }
}

void MainWindow::FilterZoomButtonPressed()
{
    // The line keeps its text between openings, so the tree is filtered again by it at once.
    filterStack->setCurrentIndex(1);
    filterLine->setFocus();
    filterLine->selectAll();
    userView.setFilter(filterLine->text());
}

void MainWindow::FilterCloseButtonPressed()
{
    // The tree's filter is cleared by the close button's and Escape's own connection to the view;
    // the line keeps its text for the next opening.
    filterStack->setCurrentIndex(0);
}

void MainWindow::eslConnectionDead(bool dead)
{
    if (dead)
        errorPanel->addError(serverSilent);
    else
        errorPanel->removeError(serverSilent);
}

QString MainWindow::lostCommandsText(const QList<QPair<QString, bool>> &lost)
{
    // For example, two lost commands, the second one written, give the heading, then one line
    // each, the second with the note that it was sent and got no answer.
    QString text = QStringLiteral("Связь с сервером FreeSwitch прервалась, команды не выполнены:");
    for (const auto &command : lost) {
        text += QLatin1Char('\n') + command.first;
        if (command.second)
            text += QStringLiteral(" (отправлена, ответа нет)");
    }
    return text;
}

void MainWindow::eslRequestLost(QString, bool written, QVariant context)
{
    // Only the dispatcher's own commands are told, as given: the member may be gone by now.
    const DispatcherCommand given = DispatcherCommand::fromContext(context);
    // Commands without a dispatcher context are dropped without a word.
    if (!given.isValid())
        return;
    lostCommands.append(qMakePair(given.text(), written));
    tellLostCommands();
}

void MainWindow::tellLostCommands()
{
    // Hidden or minimized, nothing is shown and the commands wait in the list for showEvent or a
    // state change; lostCommandsBoxDue keeps at most one box pending.
    if (lostCommands.isEmpty() || lostCommandsBoxDue || !isVisible() || isMinimized())
        return;
    // Out of the client's own call, and once for all the commands lost with one connection.
    lostCommandsBoxDue = true;
    // With zero delay the box opens from the event loop after the client's signal returns, so
    // every command lost in the same pass lands in one message.
    QTimer::singleShot(0, this, [this] {
        lostCommandsBoxDue = false;
        // Hidden or minimized meanwhile, the commands stay for the next showing.
        if (!isVisible() || isMinimized())
            return;
        // Taken out before the box opens, so commands lost while it is up start a new list and a
        // box of their own.
        const QList<QPair<QString, bool>> lost = std::exchange(lostCommands, {});
        MessageBoxes::warning(QStringLiteral("Нет связи с сервером FreeSwitch"), lostCommandsText(lost));
    });
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Commands lost while the window was hidden are told now.
    tellLostCommands();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Restoring from minimized is a window state change, so commands kept meanwhile are told then.
    if (event->type() == QEvent::WindowStateChange)
        tellLostCommands();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The scroll areas and forms are absent until the settings page is built; resizes before that
    // only reach the base class.
    if (!networkScroll || !appearanceScroll)
        return;
    const int height = this->height();
    // Each scroll area gets at least its form's height plus one, but no more than the window less
    // its header and one: a 600 px window, a 40 px header and a 700 px form give min(559, 701) =
    // 559.
    networkScroll->setMinimumHeight(qMin(height - networkHeader->height() - 1, networkForm->height() + 1));
    appearanceScroll->setMinimumHeight(
        qMin(height - appearanceHeader->height() - 1, appearanceForm->height() + 1));
}

QString MainWindow::playbackStopRequest(const QString &conference)
{
    return RecordPlayback::stopCommand("MainAppFrameWindow3::closeEvent()", conference);
}

void MainWindow::closeDialogLater(QDialog *dialog)
{
    if (!dialog)
        return;
    dialog->close();
    dialog->deleteLater();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // When stopSent calls for a stop, the request goes out if there is one and a link, and the
    // playing state is cleared either way.
    if (RecordPlayback::stopSent(playing, playStart.pending())) {
        const QString stop = playbackStopRequest(playConference);
        if (!stop.isNull() && esl)
            esl->sendRequest(stop);
        playing = false;
        playStart.end();
    }
    closePendingDialog(userInfoDialog);
    closePendingDialog(userEditDialog);
    QMainWindow::closeEvent(event);
    // The dial pad is closed and the worker thread ended here; the destructor's repeat of
    // endWorkerThread then returns at once.
    dialPad->close();
    endWorkerThread();
}

QString MainWindow::volumeLabelText(const QFontMetrics &metrics, int level, int width)
{
    const QString caption = QStringLiteral("Громкость");
    // Levels outside 0..100 show the caption alone, without a percentage.
    if (level < 0 || level > 100)
        return caption;
    const QString value = QString::number(level) + QLatin1Char('%');
    // At least one pixel, so the division below is never by zero.
    const int blank = qMax(1, metrics.horizontalAdvance(QLatin1Char(' ')));
    // A first guess: with width 200, caption 80, value 30 and a blank of 4 it is (200 - 80 - 30) /
    // 4 = 22 blanks.
    int blanks = qMax(0, (width - metrics.horizontalAdvance(caption) - metrics.horizontalAdvance(value)) / blank);
    // Blanks measured one by one round: the whole text must still fit the column.
    while (blanks > 0 && metrics.horizontalAdvance(caption + QString(blanks, QLatin1Char(' ')) + value) > width)
        --blanks;
    return caption + QString(blanks, QLatin1Char(' ')) + value;
}
