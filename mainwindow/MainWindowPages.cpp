// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's pages: conferences (subscribers, conferences, members, program log), call
// records and the phone book. The settings page is MainWindowSettings.cpp.
#include "MainWindow.h"

#include "ComboBoxWithApplyFilter.h"
#include "ConferenceListModel.h"
#include "DateEditWithApplyFilter.h"
#include "Globals.h"
#include "LineEditEscapeKey.h"
#include "Logger.h"
#include "Look.h"
#include "RecordListModel.h"
#include "TimeEditWithApplyFilter.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Gives one fixed height to every bottom bar on these pages (the subscriber filter stack, the
// conference bar, the member bar and the player bar), so the bars of neighbouring columns are the
// same height.
const int barHeight = 54;

// Installs the layout on the column itself, so the column owns it. Margins and spacing are zero,
// so the header, the view and the bottom bar sit flush against each other and against the panel's
// border.
QVBoxLayout *columnLayout(QWidget *column)
{
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The handles are one pixel wide, and the children cannot collapse, so dragging a handle can
// shrink a column but never hide it. The splitter is returned without a parent; whoever adds it to
// a layout or stack takes it over.
QSplitter *pageSplitter(const QString &objectName)
{
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(objectName);
    splitter->setHandleWidth(1);
    splitter->setChildrenCollapsible(false);
    return splitter;
}

// Used for both the program log and the phone book. No wrapping means long lines scroll sideways
// instead of breaking. Undo is switched off because the panel is read-only, so appended text keeps
// no undo history. Only the Base colour of the palette is replaced, which is the text area's
// background.
void setUpTextPanel(QPlainTextEdit *view)
{
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setUndoRedoEnabled(false);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, Look::textPanelBackground());
    view->setPalette(palette);
}

// A plain label that only carries an object name. Called with empty text, it makes labels that
// other methods fill later, such as the record date and time, or a stretching blank in a bar.
QLabel *caption(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    return label;
}

} // namespace

// Both %1 markers take the same colour, because QString::arg replaces every occurrence of the
// lowest marker. The border is therefore drawn in the background colour and cannot be seen. The
// 25px left padding matches the 25-pixel spacing each bar leaves at its right edge.
QLabel *MainWindow::headerLabel(const QString &text, const QString &objectName, int height)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setFixedHeight(height);
    label->setFont(Look::windowHeaderFont());
    label->setStyleSheet(QStringLiteral("padding-left: 25px; background-color: %1; border: 0px solid %1;")
                             .arg(Look::windowPanel().name()));
    return label;
}

// The resource path is also stored in the dynamic property "iconResource", so code can read which
// icon a button shows; setPlayButtonIcon updates it together with the icon. NoFocus keeps a click
// from taking keyboard focus away from the list or editor that has it.
QPushButton *MainWindow::iconButton(const QString &icon, const QString &toolTip, const QString &objectName)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    button->setIcon(QIcon(icon));
    button->setProperty("iconResource", icon);
    button->setIconSize(QSize(32, 32));
    button->setToolTip(toolTip);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The selector QFrame#name applies the background and border to this frame alone. Without it, the
// rule would cascade to the frames nested inside, such as the bars placed in a column. Each nested
// panel gets its own rule by its own name.
QFrame *MainWindow::panel(const QString &objectName)
{
    auto *frame = new QFrame;
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; }")
                             .arg(objectName, Look::windowPanel().name(), Look::panelBorder().name()));
    return frame;
}

// The splitter shows its columns in the order they are added: subscribers, conferences, members,
// then the program log.
QWidget *MainWindow::buildConferencesPage()
{
    QSplitter *splitter = pageSplitter(QStringLiteral("conferencesPage"));
    splitter->addWidget(buildSubscriberColumn());
    splitter->addWidget(buildConferenceColumn());
    splitter->addWidget(buildMemberColumn());
    splitter->addWidget(buildLogColumn());
    return splitter;
}

// Holds the header, the user list, and a two-page stack below them. Page 0 is the button bar and
// page 1 is the name filter with its close button. The pages take these indices from the order in
// which they are added.
QWidget *MainWindow::buildSubscriberColumn()
{
    QFrame *column = panel(QStringLiteral("subscriberColumn"));
    QVBoxLayout *layout = columnLayout(column);
    layout->addWidget(headerLabel(QStringLiteral("Пользователи"), QStringLiteral("subscriberHeader")));

    userView.setObjectName(QStringLiteral("userView"));
    userView.setModel(userModel);
    layout->addWidget(&userView);

    // The stack is fixed at barHeight, so switching between the button bar and the filter line
    // leaves the list above the same height.
    filterStack = new QStackedWidget;
    filterStack->setObjectName(QStringLiteral("filterStack"));
    filterStack->setFixedHeight(barHeight);

    QFrame *buttons = panel(QStringLiteral("filterButtonBar"));
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the three buttons to the right, and the spacing after them mirrors the
    // header's 25px padding.
    buttonRow->addStretch();
    showUnregisteredButton =
        iconButton(QStringLiteral(":/Data/showUnregistered.png"),
                   QStringLiteral("Показывать/скрывать незарегистрированных пользователей"),
                   QStringLiteral("showUnregisteredButton"));
    addUserButton =
        iconButton(QStringLiteral(":/Data/adduser.png"), QStringLiteral("Создание нового пользователя"),
                   QStringLiteral("addUserButton"));
    filterButton = iconButton(QStringLiteral(":/Data/FilterZoom.png"), QStringLiteral("Фильтр пользователей"),
                              QStringLiteral("filterButton"));
    buttonRow->addWidget(showUnregisteredButton);
    buttonRow->addWidget(addUserButton);
    buttonRow->addWidget(filterButton);
    buttonRow->addSpacing(25);
    filterStack->addWidget(buttons);

    // Added second, this bar becomes page 1 of the stack. It has 25-pixel spacing on both sides of
    // the filter line and its close button.
    QFrame *filterBar = panel(QStringLiteral("filterBar"));
    auto *filterRow = new QHBoxLayout(filterBar);
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->addSpacing(25);
    filterLine = new LineEditEscapeKey;
    filterLine->setObjectName(QStringLiteral("filterLine"));
    filterLine->setFixedHeight(32);
    filterLine->setHint(QStringLiteral("Введите имя"));
    filterRow->addWidget(filterLine);
    filterCloseButton = iconButton(QStringLiteral(":/Data/CloseFilter.png"), QStringLiteral("Закрыть фильтр"),
                                   QStringLiteral("filterCloseButton"));
    filterRow->addWidget(filterCloseButton);
    filterRow->addSpacing(25);
    filterStack->addWidget(filterBar);
    // Page 0, the button bar, is shown first.
    filterStack->setCurrentIndex(0);
    layout->addWidget(filterStack);
    return column;
}

// Holds the header, the conference list and a bar with the single button for creating a
// conference, pushed to the right by a stretch.
QWidget *MainWindow::buildConferenceColumn()
{
    QFrame *column = panel(QStringLiteral("conferenceColumn"));
    QVBoxLayout *layout = columnLayout(column);
    layout->addWidget(headerLabel(QStringLiteral("Конференции"), QStringLiteral("conferenceHeader")));
    conferenceView.setObjectName(QStringLiteral("conferenceView"));
    // The conference list uses conferenceModel as it is at build time, which may be null;
    // conferenceSelected checks the same pointer before asking it for members.
    conferenceView.setModel(conferenceModel);
    layout->addWidget(&conferenceView);

    QFrame *bar = panel(QStringLiteral("conferenceBar"));
    bar->setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    createConferenceButton =
        iconButton(QStringLiteral(":/Data/EditUsersDialog.png"), QStringLiteral("Создание новой конференции"),
                   QStringLiteral("createConferenceButton"));
    row->addWidget(createConferenceButton);
    row->addSpacing(25);
    layout->addWidget(bar);
    return column;
}

// The title label starts empty; conferenceSelected sets it to the chosen conference's name, and
// conferenceRowsChanged updates it when that row is renamed.
QWidget *MainWindow::buildMemberColumn()
{
    QFrame *column = panel(QStringLiteral("memberColumn"));
    QVBoxLayout *layout = columnLayout(column);
    memberTitleLabel = headerLabel(QString(), QStringLiteral("memberTitleLabel"));
    layout->addWidget(memberTitleLabel);
    // The view is given the first conference's members when the constructor selects it, once the
    // buttons below follow the view: given them before, a conference that has members at the start
    // would leave both buttons disabled.
    memberView.setObjectName(QStringLiteral("memberView"));
    layout->addWidget(&memberView);

    QFrame *bar = panel(QStringLiteral("memberBar"));
    bar->setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    // The empty caption has stretch factor 1, so it takes up the free width and pushes the three
    // buttons to the right.
    row->addWidget(caption(QString(), QStringLiteral("memberBarBlank")), 1);
    endConferenceButton =
        iconButton(QStringLiteral(":/Data/EndSelectedConference.png"),
                   QStringLiteral("Завершить конференцию"), QStringLiteral("endConferenceButton"));
    // Ending the conference and calling its members both start disabled; the PSTN button is left
    // enabled.
    endConferenceButton->setEnabled(false);
    callMembersButton =
        iconButton(QStringLiteral(":/Data/StartSelectedConference.png"),
                   QStringLiteral("Вызвать участников в конференцию"), QStringLiteral("callMembersButton"));
    callMembersButton->setEnabled(false);
    pstnButton = iconButton(QStringLiteral(":/Data/TelephoneCall.png"),
                            QStringLiteral("Вызов абонента телефонной сети общего пользования"),
                            QStringLiteral("pstnButton"));
    row->addWidget(endConferenceButton);
    row->addWidget(callMembersButton);
    row->addWidget(pstnButton);
    row->addSpacing(25);
    layout->addWidget(bar);
    // The dial pad is created here, as a hidden child of the window, with the member bar it
    // belongs to. TelephoneButtonPressed later positions it against pstnButton.
    buildDialPad();
    return column;
}

// The column is kept in logPanel so that its visibility can be changed after it is built. Its
// starting visibility comes from config.ShowLog.
QWidget *MainWindow::buildLogColumn()
{
    QFrame *column = panel(QStringLiteral("logPanel"));
    logPanel = column;
    QVBoxLayout *layout = columnLayout(column);
    layout->addWidget(headerLabel(QStringLiteral("Лог программы"), QStringLiteral("logHeader")));
    logView = new QPlainTextEdit;
    logView->setObjectName(QStringLiteral("logView"));
    setUpTextPanel(logView);
    layout->addWidget(logView);
    // The log is given its view first, and only then asked to load its text into it.
    mainLog.setTextView(logView);
    mainLog.loadToView();
    column->setVisible(config.ShowLog);
    return column;
}

// The page holds three columns: the filter, the record list, and the selected record's details. It
// also sets up the window's timers.
QWidget *MainWindow::buildRecordsPage()
{
    QSplitter *splitter = pageSplitter(QStringLiteral("recordsPage"));
    splitter->setStyleSheet(QStringLiteral("QSplitter#recordsPage { background-color: %1; }")
                                .arg(Look::recordsPageBackground().name()));
    splitter->addWidget(buildRecordFilterColumn());

    QFrame *list = panel(QStringLiteral("recordListColumn"));
    QVBoxLayout *listLayout = columnLayout(list);
    listLayout->addWidget(headerLabel(QStringLiteral("Список записей"), QStringLiteral("recordListHeader")));
    recordView.setObjectName(QStringLiteral("recordView"));
    recordView.setModel(recordModel);
    listLayout->addWidget(&recordView);
    splitter->addWidget(list);

    splitter->addWidget(buildRecordDetailsColumn());

    // positionTimer repeats every 200 ms. The playback code starts it once a play succeeds and
    // stops it on pause, stop, end of file, or a change of record; each tick moves the slider.
    positionTimer.setObjectName(QStringLiteral("positionTimer"));
    positionTimer.setParent(this);
    positionTimer.setInterval(200);
    // primaryCallTimer is single-shot and gets no interval here.
    primaryCallTimer.setObjectName(QStringLiteral("primaryCallTimer"));
    primaryCallTimer.setParent(this);
    primaryCallTimer.setSingleShot(true);
    transferTimer.setObjectName(QStringLiteral("transferTimer"));
    transferTimer.setParent(this);
    transferTimer.setSingleShot(true);
    // transferTimer is single-shot and fires once after ConnectionModes::transferBoundMs.
    transferTimer.setInterval(ConnectionModes::transferBoundMs);
    return splitter;
}

// Holds the header, the editors and the buttons. The column is then fixed at its size hint, so the
// splitter never widens or narrows it.
QWidget *MainWindow::buildRecordFilterColumn()
{
    QFrame *column = panel(QStringLiteral("recordFilterColumn"));
    QVBoxLayout *layout = columnLayout(column);
    layout->addWidget(
        headerLabel(QStringLiteral("Фильтр переговоров"), QStringLiteral("recordFilterHeader")));

    auto *editors = new QWidget;
    auto *form = new QVBoxLayout(editors);
    form->setContentsMargins(25, 14, 25, 14);

    form->addWidget(
        caption(QStringLiteral("Тип конференции для фильтрации"), QStringLiteral("recordTypeCaption")));
    // The items' indices 0 to 2 are what ApplyFilter sends as the record type, so their order
    // matters.
    recordTypeCombo = new ComboBoxWithApplyFilter;
    recordTypeCombo->setObjectName(QStringLiteral("recordTypeCombo"));
    recordTypeCombo->addItems({QStringLiteral("Все виды переговоров"),
                               QStringLiteral("Переговоры в составе конференций"),
                               QStringLiteral("Прямые переговоры пользователей между собой")});
    recordTypeCombo->setCurrentIndex(0);
    form->addWidget(recordTypeCombo);

    // Fixes both widgets at their size hints and ends the row with a stretch, so the "from" and
    // "to" editors keep their natural widths side by side.
    const auto pair = [](QWidget *first, QWidget *second) {
        auto *row = new QHBoxLayout;
        first->setFixedSize(first->sizeHint());
        second->setFixedSize(second->sizeHint());
        row->addWidget(first);
        row->addWidget(second);
        row->addStretch();
        return row;
    };
    form->addWidget(caption(QStringLiteral("Дата"), QStringLiteral("recordDateCaption")));
    recordFromDate = new DateEditWithApplyFilter;
    recordFromDate->setObjectName(QStringLiteral("recordFromDate"));
    recordToDate = new DateEditWithApplyFilter;
    recordToDate->setObjectName(QStringLiteral("recordToDate"));
    // Both dates start at today, and both times at the moment the page is built. ClearFilter
    // restores these same values.
    for (DateEditWithApplyFilter *date : {recordFromDate, recordToDate}) {
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        date->setDate(QDate::currentDate());
    }
    form->addLayout(pair(recordFromDate, recordToDate));

    form->addWidget(caption(QStringLiteral("Время"), QStringLiteral("recordTimeCaption")));
    recordFromTime = new TimeEditWithApplyFilter;
    recordFromTime->setObjectName(QStringLiteral("recordFromTime"));
    recordToTime = new TimeEditWithApplyFilter;
    recordToTime->setObjectName(QStringLiteral("recordToTime"));
    for (TimeEditWithApplyFilter *time : {recordFromTime, recordToTime})
        time->setTime(QTime::currentTime());
    form->addLayout(pair(recordFromTime, recordToTime));

    auto *buttons = new QHBoxLayout;
    recordSearchButton = new QPushButton(QStringLiteral("Поиск"));
    recordSearchButton->setObjectName(QStringLiteral("recordSearchButton"));
    recordClearButton = new QPushButton(QStringLiteral("Очистить"));
    recordClearButton->setObjectName(QStringLiteral("recordClearButton"));
    buttons->addWidget(recordSearchButton);
    buttons->addWidget(recordClearButton);
    form->addLayout(buttons);
    // The label stays hidden until ApplyFilter shows it; recordFilterDone hides it again.
    recordWaitLabel =
        caption(QStringLiteral("Применяется фильтр, подождите"), QStringLiteral("recordWaitLabel"));
    recordWaitLabel->hide();
    form->addWidget(recordWaitLabel);
    form->addStretch();
    layout->addWidget(editors, 1);

    column->setFixedWidth(column->sizeHint().width());
    return column;
}

// The title, date and time labels start empty; recordSelected fills them and recordDeselected
// clears them.
QWidget *MainWindow::buildRecordDetailsColumn()
{
    QFrame *column = panel(QStringLiteral("recordDetailsColumn"));
    QVBoxLayout *layout = columnLayout(column);
    recordTitleLabel = headerLabel(QString(), QStringLiteral("recordTitleLabel"));
    layout->addWidget(recordTitleLabel);

    auto *details = new QWidget;
    auto *form = new QVBoxLayout(details);
    form->setContentsMargins(25, 14, 25, 14);
    recordDateLabel = caption(QString(), QStringLiteral("recordDateLabel"));
    recordTimeLabel = caption(QString(), QStringLiteral("recordTimeLabel"));
    form->addWidget(caption(QStringLiteral("Дата"), QStringLiteral("recordDetailsDateCaption")));
    form->addWidget(recordDateLabel);
    form->addWidget(caption(QStringLiteral("Время"), QStringLiteral("recordDetailsTimeCaption")));
    form->addWidget(recordTimeLabel);
    form->addWidget(
        caption(QStringLiteral("Участники переговоров:"), QStringLiteral("recordMembersCaption")));
    recordMemberView.setObjectName(QStringLiteral("recordMemberView"));
    // The member list only shows who took part, so selection is switched off. It gets a model only
    // if recordModel exists when the page is built.
    recordMemberView.setSelectionMode(QAbstractItemView::NoSelection);
    if (recordModel)
        recordMemberView.setModel(recordModel->participantsModel());
    form->addWidget(&recordMemberView, 1);
    layout->addWidget(details, 1);

    QFrame *player = panel(QStringLiteral("playerBar"));
    player->setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(player);
    row->setContentsMargins(25, 0, 25, 0);
    // Both icons are loaded once here, so setPlayButtonIcon can switch between them without
    // reloading.
    pauseIcon = QIcon(QStringLiteral(":/Data/RecordPause.png"));
    playIcon = QIcon(QStringLiteral(":/Data/RecordPlay.png"));
    playButton = iconButton(QStringLiteral(":/Data/RecordPlay.png"),
                            QStringLiteral("Воспроизведение / пауза"), QStringLiteral("playButton"));
    stopButton = iconButton(QStringLiteral(":/Data/RecordStop.png"), QStringLiteral("Стоп"),
                            QStringLiteral("stopButton"));
    // Play and Stop start disabled: recordingTime enables Play once a record's recording is known,
    // and a successful play enables Stop.
    for (QPushButton *button : {playButton, stopButton}) {
        button->setFixedSize(32, 32);
        button->setEnabled(false);
    }
    recordStartLabel = caption(QStringLiteral("00:00"), QStringLiteral("recordStartLabel"));
    recordEndLabel = caption(QStringLiteral("00:00"), QStringLiteral("recordEndLabel"));
    positionSlider = new QSlider(Qt::Horizontal);
    positionSlider->setObjectName(QStringLiteral("positionSlider"));
    // The slider works on a fixed range; RecordPlayback::sliderValue and secondForValue convert
    // between this range and positions within the record's duration.
    positionSlider->setRange(0, 1000000);
    positionSlider->setValue(0);
    positionSlider->setEnabled(false);
    positionLabel = caption(QString(), QStringLiteral("positionLabel"));
    positionLabel->setAlignment(Qt::AlignHCenter);
    // The position label sits under the slider, and the slider column takes all the spare width
    // between the start and end labels.
    auto *sliderColumn = new QVBoxLayout;
    sliderColumn->setSpacing(0);
    sliderColumn->addWidget(positionSlider);
    sliderColumn->addWidget(positionLabel);
    row->addWidget(playButton);
    row->addWidget(stopButton);
    row->addWidget(recordStartLabel);
    row->addLayout(sliderColumn, 1);
    row->addWidget(recordEndLabel);
    layout->addWidget(player);
    return column;
}

// The font size is applied once now from the settings; the text is loaded only when the phone-book
// page is opened.
QWidget *MainWindow::buildPhoneBookPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("phoneBookPage"));
    QVBoxLayout *layout = columnLayout(page);
    layout->addWidget(headerLabel(QStringLiteral("Телефонная книга"), QStringLiteral("phoneBookHeader")));
    phoneBookView = new QPlainTextEdit;
    phoneBookView->setObjectName(QStringLiteral("phoneBookView"));
    setUpTextPanel(phoneBookView);
    applyPhoneBookFontSize();
    layout->addWidget(phoneBookView);
    return page;
}
