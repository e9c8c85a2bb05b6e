// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubscriberCard.h"

#include "Look.h"
#include "SubscriberDialogParts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

using Parts = SubscriberDialogParts;

// Fixed in buildUi, so more operators only ever make the dialog wider, never taller.
constexpr int dialogHeight = 492;

// The caller gives the left margin: 21 in the profile column and 12 in operator columns, whose
// fields sit at 25 and 16.
QLabel *title(const QString &text, const QString &objectName, int margin)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setStyleSheet(QStringLiteral("QLabel { %1 color: %2; margin-left: %3px; }")
                             .arg(Parts::fontCss(16, true), Look::subscriberDialogTitle().name())
                             .arg(margin));
    return label;
}

} // namespace

// With no parent the dialog is a top-level window. WA_DeleteOnClose means no pointer to it may be
// used once it has closed.
SubscriberCard::SubscriberCard() : QDialog(nullptr)
{
    setObjectName(QStringLiteral("userInfoDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
}

// No operator or one gives a fixed 426. Otherwise the width is 456 plus one column per operator
// beyond the first, and two or three operators always keep the dialog's place.
SubscriberCard::Placement SubscriberCard::placement(int operatorCount, int x, int availableWidth)
{
    if (operatorCount <= 1)
        return {426, false};
    const int width = 456 + Parts::columnWidth * (operatorCount - 1);
    // The test leaves as much room right of the dialog as left of it. With x 300 on a 1920 screen,
    // any width above 1320 moves the dialog.
    if (operatorCount <= 3 || x + width <= availableWidth - x)
        return {width, false};
    // Once moved to x 0, the width is capped at the screen width less 20. A width of 2500 on a
    // 1920 screen becomes 1900.
    return {qMin(width, availableWidth - 20), true};
}

QString SubscriberCard::typeText(int type)
{
    // Any value other than the three types leaves the type field empty.
    switch (type) {
    case SubscriberProfile::Subscriber:
        return QStringLiteral("Абонент");
    case SubscriberProfile::Dispatcher:
        return QStringLiteral("Диспетчер");
    case SubscriberProfile::Technician:
        return QStringLiteral("Техник");
    default:
        return QString();
    }
}

void SubscriberCard::buildUi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The current x() decides the move, so the position the dialog has when buildUi runs is what
    // counts. Without a primary screen the width is taken as 1920.
    const Placement place =
        placement(operators.size(), x(), screen ? screen->availableGeometry().width() : 1920);
    if (place.moveLeft)
        move(0, y());
    setMinimumWidth(place.minimumWidth);
    setFixedHeight(dialogHeight);

    Parts::setUpWindow(this);
    // The fields' context menus.
    setStyleSheet(QStringLiteral("QMenu { background: %1; color: black; border: 1px solid black; }"
                                 "QMenu::item:selected { background: %2; color: black; }")
                      .arg(Look::subscriberDialogMenu().name(), Look::subscriberDialogMenuSelected().name()));

    // The container fills the dialog edge to edge, and mainLayout inside it stacks the column
    // splitter over the button bar.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    container = new QWidget;
    container->setObjectName(QStringLiteral("container"));
    outer->addWidget(container);
    mainLayout = new QVBoxLayout(container);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    // SetMaximumSize keeps the container from growing past its layout's maximum size.
    mainLayout->setSizeConstraint(QLayout::SetMaximumSize);

    splitter = Parts::columns();
    splitter->addWidget(buildProfileColumn());
    // With no operators, one empty operator column numbered 1 is still shown.
    if (operators.isEmpty()) {
        splitter->addWidget(buildOperatorColumn(1, QString(), QString(), false));
    } else {
        // With one operator its column gets a border; with more, every column but the last does.
        // With 3 operators, columns 1 and 2 have a border and column 3 does not.
        for (int i = 0; i < operators.size(); ++i)
            splitter->addWidget(buildOperatorColumn(i + 1, operators.at(i).first, operators.at(i).second,
                                                    operators.size() < 2 || i + 1 < operators.size()));
    }
    mainLayout->addWidget(splitter, 0, Qt::AlignTop);
    mainLayout->addWidget(buildButtonBar(), 0, Qt::AlignBottom);

    // An empty name leaves the name field blank, and the title keeps its trailing space.
    if (displayName.isEmpty()) {
        setWindowTitle(QStringLiteral("Информация о пользователе "));
    } else {
        setWindowTitle(QStringLiteral("Информация о пользователе ") + displayName);
        nameField->setText(displayName);
        nameField->setToolTip(displayName);
    }
    loginField->setText(login);
    typeField->setText(typeText(userType));
    QString groupLines;
    // Each group ends with a newline, so [a, b] shows as two lines. With no groups, the box gets
    // four lines of two spaces instead.
    for (const QString &group : groups)
        groupLines += group + QLatin1Char('\n');
    groupsBox->setPlainText(groups.isEmpty() ? QStringLiteral("  \n  \n  \n  \n") : groupLines);
    // Neither is filled from the server: the file holds no loud-alarm entry and no registration.
    const QString alarm = alarmConfig.isEmpty() ? QStringLiteral("Нет громкого боя") : alarmConfig;
    alarmField->setText(alarm);
    alarmField->setToolTip(alarm);
    const QString where = contact.isEmpty() ? QStringLiteral("error/user_not_registered") : contact;
    contactField->setText(where);
    contactField->setToolTip(where);

    // Connected to pressed rather than clicked, so the dialog ends as soon as the mouse goes down
    // on a button.
    connect(cancelButton, &QPushButton::pressed, this, &SubscriberCard::CloseButtonPressed);
    connect(editButton, &QPushButton::pressed, this, &SubscriberCard::EditProfileButtonPressed);
    connect(deleteButton, &QPushButton::pressed, this, &SubscriberCard::DeleteProfileButtonPressed);
}

QLineEdit *SubscriberCard::addField(QVBoxLayout *layout, const QString &caption, const QString &objectName,
                                    int margin, bool first)
{
    auto *label = new QLabel(caption);
    label->setObjectName(objectName + QStringLiteral("Caption"));
    label->setStyleSheet(QStringLiteral("QLabel { %1 color: %2; margin-left: %3px; margin-top: %4px; }")
                             .arg(Parts::fontCss(10), Look::subscriberDialogCaption().name())
                             .arg(margin)
                             .arg(first ? 0 : 16));
    layout->addWidget(label);
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setReadOnly(true);
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { %1 color: black; background: white; margin-top: 3px; "
                                        "margin-left: %2px; }")
                             .arg(Parts::fontCss(14))
                             .arg(margin));
    layout->addWidget(field);
    return field;
}

QWidget *SubscriberCard::buildProfileColumn()
{
    profileColumn = Parts::column(QStringLiteral("profileColumn"), true);
    profileColumn->setMinimumWidth(Parts::columnWidth);
    QVBoxLayout *layout = Parts::columnLayout(profileColumn);
    layout->addSpacing(23);
    titleLabel = title(QStringLiteral("Профиль пользователя"), QStringLiteral("profileTitle"), 21);
    layout->addWidget(titleLabel);
    layout->addSpacing(24);
    nameField = addField(layout, QStringLiteral("Имя пользователя"), QStringLiteral("nameField"), 25, true);
    // Only the name field is capped at 256 pixels; a longer name can still be read through the
    // tool tip set in buildUi.
    nameField->setMaximumWidth(256);
    loginField =
        addField(layout, QStringLiteral("Логин пользователя"), QStringLiteral("loginField"), 25, false);
    typeField = addField(layout, QStringLiteral("Тип пользователя"), QStringLiteral("typeField"), 25, false);

    auto *groupsCaption = new QLabel(QStringLiteral("Группы пользователя"));
    groupsCaption->setObjectName(QStringLiteral("groupsBoxCaption"));
    groupsCaption->setStyleSheet(
        QStringLiteral("QLabel { %1 color: %2; margin-left: 25px; margin-top: 16px; }")
            .arg(Parts::fontCss(10), Look::subscriberDialogCaption().name()));
    layout->addWidget(groupsCaption);
    groupsBox = new QPlainTextEdit;
    groupsBox->setObjectName(QStringLiteral("groupsBox"));
    groupsBox->setReadOnly(true);
    groupsBox->setFixedHeight(80);
    groupsBox->setFrameShape(QFrame::NoFrame);
    groupsBox->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 color: black; background: white; "
                                            "padding-left: 25px; }")
                                 .arg(Parts::fontCss(14)));
    layout->addWidget(groupsBox);

    alarmField = addField(layout, QStringLiteral("Адрес устройства громкого боя"),
                          QStringLiteral("alarmField"), 25, false);
    contactField =
        addField(layout, QStringLiteral("Контактная информация"), QStringLiteral("contactField"), 25, false);
    // The contact field is shrunk by editing the sheet addField gave it. Swapping fontCss(14) for
    // fontCss(10) only works while that sheet holds the first text verbatim.
    contactField->setFixedHeight(20);
    contactField->setStyleSheet(contactField->styleSheet().replace(Parts::fontCss(14), Parts::fontCss(10)));
    layout->addSpacing(25);
    layout->addStretch();
    return profileColumn;
}

QWidget *SubscriberCard::buildOperatorColumn(int number, const QString &name, const QString &telephone,
                                             bool border)
{
    // With no operators the border is dropped, whatever the caller passes.
    QWidget *widget =
        Parts::column(QStringLiteral("operatorColumn%1").arg(number), border && !operators.isEmpty());
    // The column width is fixed only for two or three operators; with one operator, or four and
    // more, the splitter sizes it.
    if (operators.size() == 2 || operators.size() == 3)
        widget->setFixedWidth(Parts::columnWidth);
    QVBoxLayout *layout = Parts::columnLayout(widget);
    layout->addSpacing(23);
    const QString heading = Parts::operatorHeading(number);
    layout->addWidget(title(heading, QStringLiteral("operatorTitle"), 12));
    layout->addSpacing(24);
    // The name and phone fields are not kept as members; they are filled once here and never read
    // or changed again.
    addField(layout, QStringLiteral("Полное Имя"), QStringLiteral("operatorName"), 16, true)->setText(name);
    addField(layout, QStringLiteral("Номер телефона"), QStringLiteral("operatorPhone"), 16, false)
        ->setText(telephone);
    layout->addStretch();
    return widget;
}

QWidget *SubscriberCard::buildButtonBar()
{
    buttonBar = new QWidget;
    buttonBar->setObjectName(QStringLiteral("buttonBar"));
    // WA_StyledBackground makes this plain QWidget paint its white background and top line from
    // its style sheet.
    buttonBar->setAttribute(Qt::WA_StyledBackground);
    buttonBar->setFixedHeight(60);
    buttonBar->setStyleSheet(
        QStringLiteral("QWidget#buttonBar { background: white; border-top: 1px solid %1; }")
            .arg(Look::subscriberDialogLine().name()));
    auto *row = new QHBoxLayout(buttonBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    editButton =
        Parts::barButton(QStringLiteral("Редактировать"), QStringLiteral("editButton"), true, 25, 12);
    deleteButton = Parts::barButton(QStringLiteral("Удалить"), QStringLiteral("deleteButton"), true, 0, 12);
    cancelButton = Parts::barButton(QStringLiteral("Отмена"), QStringLiteral("cancelButton"), false, 0, 0);
    // Existing profiles are neither edited nor deleted from the console.
    editButton->setEnabled(false);
    deleteButton->setEnabled(false);
    row->addWidget(editButton);
    row->addWidget(deleteButton);
    row->addWidget(cancelButton);
    row->addStretch();
    return buttonBar;
}

void SubscriberCard::CloseButtonPressed()
{
    // The result codes 0, 1 and 2 end the dialog, and with WA_DeleteOnClose set, done also deletes
    // it.
    done(0);
}

void SubscriberCard::EditProfileButtonPressed()
{
    done(1);
}

void SubscriberCard::DeleteProfileButtonPressed()
{
    done(2);
}

void SubscriberCard::showEvent(QShowEvent *event)
{
    // Only forwards to QDialog; sizing and placing happen earlier, in buildUi.
    QDialog::showEvent(event);
}
