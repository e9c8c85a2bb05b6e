// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubscriberEditDialog.h"

#include "EditorWithTextBackground.h"
#include "Globals.h"
#include "Look.h"
#include "LoudAlarm.h"
#include "ProfileInput.h"
#include "SubscriberDialogParts.h"
#include "SubscriberFile.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

using Parts = SubscriberDialogParts;

// Builds and runs the subscriber profile dialog. The caller fills the public fields and calls
// buildUi(), which creates the widgets once and copies the fields into them. The save handler
// reads the widgets, checks every entry through ProfileInput and SubscriberFile, and writes the
// fields back only when all checks pass. Operator columns sit in a splitter before a fixed last
// column holding "Добавить оператора", and operatorColumns keeps them in the same order. This
// constant gives the loud-alarm slot choices 0 to 21, and a stored slot outside that range is not
// selected.
constexpr int slotCount = 22;

// A caption above a field, in the 13 px dialog font; the margins place it against the column edge
// and the widgets above and below it.
QLabel *caption(const QString &text, int leftMargin, int topMargin, int bottomMargin)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("QLabel { %1 color: black; margin-left: %2px; margin-top: %3px; "
                                        "margin-bottom: %4px; }")
                             .arg(Parts::fontCss(13))
                             .arg(leftMargin)
                             .arg(topMargin)
                             .arg(bottomMargin));
    return label;
}

QString fieldStyle(const char *type, int leftMargin)
{
    // The same sheet is used for line edits and combo boxes, so %1 is the widget class; the frame
    // turns to the accent colour while the field has focus.
    return QStringLiteral("%1 { %2 color: black; border: 2px solid %3; margin-left: %4px; }"
                          "%1:focus { border: 2px solid %5; }")
        .arg(QLatin1String(type), Parts::fontCss(15), Look::subscriberDialogFieldFrame().name())
        .arg(leftMargin)
        .arg(Look::accent().name());
}

// hintOffset and hintSize go to the editor's hint, the grey text shown in the empty field,
// separately from the field's own left margin.
EditorWithTextBackground *field(const QString &objectName, const QString &hint, int hintOffset, int hintSize,
                                int leftMargin)
{
    auto *edit = new EditorWithTextBackground;
    edit->setObjectName(objectName);
    edit->setHint(hint, hintOffset);
    edit->setHintPixelSize(hintSize);
    edit->setStyleSheet(fieldStyle("QLineEdit", leftMargin));
    return edit;
}

} // namespace

// The model is kept through a QPointer, so loginTaken sees a null pointer rather than a dangling
// one if that model is deleted while the dialog is open.
SubscriberEditDialog::SubscriberEditDialog(const QAbstractItemModel *subscribers)
    : QDialog(nullptr), subscriberModel(subscribers ? subscribers : userModel)
{
    setObjectName(QStringLiteral("userAddEditDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
}

SubscriberEditDialog::~SubscriberEditDialog() = default;

void SubscriberEditDialog::buildUi()
{
    // The login as opened is kept so that the save handler can tell whether the user changed it.
    openedLogin = login;
    Parts::setUpWindow(this);
    setMinimumHeight(520);
    setMaximumHeight(630);
    if (isNew)
        setWindowTitle(QStringLiteral("Создание нового пользователя"));
    else if (displayName.isEmpty())
        setWindowTitle(QStringLiteral("Редактирование пользователя"));
    else
        setWindowTitle(QStringLiteral("Редактирование пользователя ") + displayName);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    splitter = Parts::columns();
    splitter->addWidget(buildProfileColumn());

    addOperatorColumn = Parts::column(QStringLiteral("addOperatorColumn"), false, false);
    QVBoxLayout *addLayout = Parts::columnLayout(addOperatorColumn);
    auto *addButton = new QPushButton(QStringLiteral("Добавить оператора"));
    addButton->setObjectName(QStringLiteral("addOperatorButton"));
    addButton->setFixedHeight(28);
    addButton->setStyleSheet(QStringLiteral("QPushButton { %1 color: white; background: %2; border: none; "
                                            "padding-left: 16px; padding-right: 16px; margin-left: 16px; }")
                                 .arg(Parts::fontCss(14), Look::accent().name()));
    addLayout->addSpacing(23);
    addLayout->addWidget(addButton, 0, Qt::AlignLeft);
    addLayout->addStretch();
    splitter->addWidget(addOperatorColumn);

    // A new profile, or one without operators, starts with one empty column; otherwise there is
    // one column per stored operator, e.g. 3 operators give 3 filled columns.
    const int columns = isNew || operators.isEmpty() ? 1 : operators.size();
    for (int i = 0; i < columns; ++i) {
        insertOperatorColumn(false);
        if (i < operators.size() && !isNew) {
            operatorColumns[i].name->setText(operators.at(i).first);
            operatorColumns[i].telephone->setText(operators.at(i).second);
        }
    }
    // With a single column this hides its erase button, so the last column cannot be removed.
    renumberOperatorColumns();
    setMinimumWidth(ProfileInput::minimumWidthFor(columns));
    layout->addWidget(splitter);
    layout->addWidget(buildButtonBar());

    if (!isNew) {
        nameEdit->setText(displayName);
        loginEdit->setText(login);
        // A stored login cannot be edited, because it names the subscriber; an empty one stays
        // editable.
        loginEdit->setReadOnly(!login.isEmpty());
        passwordEdit->setText(password);
        // Any stored type outside the three combo entries shows as the first entry.
        typeCombo->setCurrentIndex(userType >= 0 && userType <= 2 ? userType : 0);
        const LoudAlarm::Setting alarm = LoudAlarm::decode(alarmConfig);
        alarmAddressEdit->setText(alarm.address);
        if (alarm.usable && alarm.slot < slotCount)
            slotCombo->setCurrentIndex(alarm.slot);
    }

    connect(addButton, &QPushButton::pressed, this, &SubscriberEditDialog::AddNewUserButtonPressed);
    connect(saveButton, &QPushButton::pressed, this, &SubscriberEditDialog::SaveButtonPressed);
    connect(cancelButton, &QPushButton::pressed, this, &SubscriberEditDialog::CloseButtonPressed);
    // The handler is connected only now, after buildProfileColumn has set the stored check marks,
    // so that setting them does not rewrite the group text.
    connect(knownGroups, &QStandardItemModel::itemChanged, this, &SubscriberEditDialog::ItemChanged);
}

QWidget *SubscriberEditDialog::buildProfileColumn()
{
    QWidget *profile = Parts::column(QStringLiteral("profileColumn"), true, false);
    profile->setMinimumWidth(Parts::columnWidth);
    QVBoxLayout *layout = Parts::columnLayout(profile);
    layout->addSpacing(23);
    // The profile column's widgets go top to bottom in the order of the fields; addStretch at the
    // end keeps them at the top when the dialog is taller.
    auto *heading = new QLabel(QStringLiteral("Профиль пользователя"));
    heading->setObjectName(QStringLiteral("profileTitle"));
    heading->setStyleSheet(QStringLiteral("QLabel { %1 color: %2; margin-left: 19px; }")
                               .arg(Parts::fontCss(16, true), Look::subscriberDialogTitle().name()));
    layout->addWidget(heading);
    layout->addSpacing(24);

    layout->addWidget(caption(QStringLiteral("Имя пользователя"), 25, 0, 11));
    nameEdit =
        field(QStringLiteral("nameEdit"), QStringLiteral("Введите новое имя пользователя"), 25, 15, 25);
    nameEdit->setToolTip(QStringLiteral("Введите отображаемое имя пользователя"));
    layout->addWidget(nameEdit);

    layout->addWidget(caption(QStringLiteral("Логин пользователя"), 25, 16, 11));
    loginEdit =
        field(QStringLiteral("loginEdit"), QStringLiteral("Введите логин для авторизации"), 25, 15, 25);
    loginEdit->setToolTip(QStringLiteral("Введите логин для SIP-подключения"));
    layout->addWidget(loginEdit);

    layout->addWidget(caption(QStringLiteral("Тип пользователя"), 25, 16, 11));
    typeCombo = new QComboBox;
    typeCombo->setObjectName(QStringLiteral("typeCombo"));
    typeCombo->addItems({QStringLiteral("Абонент"), QStringLiteral("Диспетчер"), QStringLiteral("Техник")});
    typeCombo->setStyleSheet(fieldStyle("QComboBox", 25));
    layout->addWidget(typeCombo);

    layout->addWidget(caption(QStringLiteral("Пароль"), 25, 16, 0));
    passwordEdit = field(QStringLiteral("passwordEdit"), QStringLiteral("Введите пароль"), 25, 15, 25);
    passwordEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(passwordEdit);

    layout->addWidget(caption(QStringLiteral("Группа"), 25, 16, 11));
    groupCombo = new QComboBox;
    groupCombo->setObjectName(QStringLiteral("groupCombo"));
    // An editable combo without insertion: the user may type groups as text, and the text is not
    // added as a new item.
    groupCombo->setEditable(true);
    groupCombo->setInsertPolicy(QComboBox::NoInsert);
    groupCombo->setStyleSheet(fieldStyle("QComboBox", 25));
    knownGroups = new QStandardItemModel(this);
    // Every known group of the configuration becomes a checkable item, checked for an existing
    // profile that lists it; the name is also kept under UserRole for ItemChanged.
    for (const QString &name : qAsConst(config.KnownGroups)) {
        auto *item = new QStandardItem(name);
        item->setCheckable(true);
        item->setEnabled(true);
        item->setCheckState(Qt::Unchecked);
        item->setForeground(QColor(Qt::black));
        item->setData(name, Qt::UserRole);
        if (!isNew && groups.contains(name))
            item->setCheckState(Qt::Checked);
        knownGroups->appendRow(item);
    }
    groupCombo->setModel(knownGroups);
    // No item is selected, so the edit text set below is what the combo shows.
    groupCombo->setCurrentIndex(-1);
    QStringList shown;
    // The shown text follows the configuration's order, not the profile's, and lists only groups
    // the configuration knows.
    if (!isNew)
        for (const QString &name : qAsConst(config.KnownGroups))
            if (groups.contains(name))
                shown << name;
    groupCombo->setEditText(ProfileInput::groupsText(shown));
    layout->addWidget(groupCombo);

    auto *alarmRow = new QHBoxLayout;
    alarmRow->setContentsMargins(0, 0, 0, 0);
    alarmRow->setSpacing(0);
    auto *left = new QVBoxLayout;
    left->addWidget(caption(QStringLiteral("Адрес устройства громкого боя"), 25, 16, 11));
    alarmAddressEdit =
        field(QStringLiteral("alarmAddressEdit"), QStringLiteral("IP-адрес 2K/ORT"), 25, 15, 25);
    left->addWidget(alarmAddressEdit);
    auto *right = new QVBoxLayout;
    right->addWidget(caption(QStringLiteral("Слот RQ-31"), 0, 16, 14));
    slotCombo = new QComboBox;
    slotCombo->setObjectName(QStringLiteral("slotCombo"));
    // The items' texts are their slot numbers, which the save handler turns back into an int.
    for (int slot = 0; slot < slotCount; ++slot)
        slotCombo->addItem(QString::number(slot));
    slotCombo->setFixedWidth(75);
    right->addWidget(slotCombo);
    // The address side takes the spare width, and the slot side keeps the 75 px of its combo.
    alarmRow->addLayout(left, 1);
    alarmRow->addLayout(right);
    layout->addLayout(alarmRow);
    layout->addStretch();
    return profile;
}

QWidget *SubscriberEditDialog::buildButtonBar()
{
    QWidget *bar = Parts::buttonBar();
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    saveButton =
        Parts::barButton(isNew ? QStringLiteral("Добавить абонента") : QStringLiteral("Сохранить настройки"),
                         QStringLiteral("saveButton"), true, 25, 12);
    cancelButton = Parts::barButton(QStringLiteral("Отмена"), QStringLiteral("cancelButton"), false, 0, 0);
    row->addWidget(saveButton);
    row->addWidget(cancelButton);
    row->addStretch();
    return bar;
}

SubscriberEditDialog::OperatorColumn SubscriberEditDialog::makeOperatorColumn(bool bottomLine)
{
    OperatorColumn c;
    // Columns built when the dialog opens have no bottom line; columns added with the button ask
    // for one.
    c.column = Parts::column(QStringLiteral("operatorColumn"), true, bottomLine);
    QVBoxLayout *layout = Parts::columnLayout(c.column);
    layout->addSpacing(23);
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    c.header = new QLabel(QStringLiteral("Оператор"));
    c.header->setObjectName(QStringLiteral("operatorHeader"));
    c.header->setStyleSheet(QStringLiteral("QLabel { %1 color: %2; margin-left: 16px; }")
                                .arg(Parts::fontCss(16, true), Look::subscriberDialogTitle().name()));
    c.eraseButton = new QPushButton;
    c.eraseButton->setObjectName(QStringLiteral("eraseOperatorButton"));
    c.eraseButton->setIcon(QIcon(QStringLiteral(":/Data/DisconnectFrom.png")));
    c.eraseButton->setProperty("iconResource", QStringLiteral(":/Data/DisconnectFrom.png"));
    c.eraseButton->setToolTip(QStringLiteral("Удалить оператора из списка"));
    c.eraseButton->setFlat(true);
    c.eraseButton->setStyleSheet(QStringLiteral("QToolTip { %1 color: black; }").arg(Parts::fontCss(12)));
    headerRow->addWidget(c.header);
    headerRow->addStretch();
    headerRow->addWidget(c.eraseButton);
    layout->addLayout(headerRow);
    layout->addSpacing(24);

    layout->addWidget(caption(QStringLiteral("Полное Имя"), 16, 0, 11));
    // The name and telephone fields are compared with the pressed button's column in no way;
    // EraseOperatorButtonPressed finds the column through its erase button alone.
    c.name = field(QStringLiteral("operatorName"), QStringLiteral("Введите имя пользователя"), 4, 14, 16);
    c.name->setProperty("Use", 0);
    layout->addWidget(c.name);
    layout->addWidget(caption(QStringLiteral("Номер телефона"), 16, 16, 11));
    c.telephone = field(QStringLiteral("operatorPhone"), QStringLiteral("Введите номер телефона"), 4, 14, 16);
    c.telephone->setProperty("Use", 1);
    layout->addWidget(c.telephone);

    // Shown, and does nothing.
    auto *addField = new QPushButton(QStringLiteral("Добавить поле"));
    addField->setObjectName(QStringLiteral("addFieldButton"));
    addField->setFixedHeight(28);
    addField->setStyleSheet(QStringLiteral("QPushButton { %1 color: black; background: %2; border: none; "
                                           "margin-left: 16px; }")
                                .arg(Parts::fontCss(14), Look::subscriberDialogGreyButton().name()));
    layout->addSpacing(16);
    layout->addWidget(addField, 0, Qt::AlignLeft);
    layout->addStretch();
    // All erase buttons share one slot, which finds its column through sender().
    connect(c.eraseButton, &QPushButton::pressed, this, &SubscriberEditDialog::EraseOperatorButtonPressed);
    return c;
}

void SubscriberEditDialog::insertOperatorColumn(bool bottomLine)
{
    const OperatorColumn c = makeOperatorColumn(bottomLine);
    // Before the column of "Добавить оператора", which stays last.
    splitter->insertWidget(splitter->indexOf(addOperatorColumn), c.column);
    operatorColumns.append(c);
    // The heading counts the new column, e.g. the third column added is titled "Оператор 3";
    // renumberOperatorColumns corrects the headings after a removal.
    c.header->setText(Parts::operatorHeading(operatorColumns.size()));
}

void SubscriberEditDialog::renumberOperatorColumns()
{
    // Headings follow list order, which matches the splitter order, so they read 1, 2, 3 from left
    // to right.
    for (int i = 0; i < operatorColumns.size(); ++i) {
        operatorColumns[i].header->setText(Parts::operatorHeading(i + 1));
        operatorColumns[i].eraseButton->setVisible(operatorColumns.size() > 1);
    }
}

// The profile is built from the fields, not the widgets, so it shows the entries only after the
// dialog finished with 1; alarmConfig is not part of it.
SubscriberProfile SubscriberEditDialog::profile() const
{
    SubscriberProfile p;
    p.userId = login;
    p.groups = groups;
    p.type = userType;
    p.displayName = displayName;
    p.password = password;
    p.operators = operators;
    return p;
}

void SubscriberEditDialog::CloseButtonPressed()
{
    // Result 0 means the entries were dropped; the fields keep the values they had before.
    done(0);
}

void SubscriberEditDialog::setStaysOnTop(bool onTop)
{
    const bool visible = isVisible();
    // Changing a window flag hides a visible window, so it is shown again.
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        show();
}

bool SubscriberEditDialog::showBox(const MessageBoxes::Box &box, QMessageBox::StandardButton *answer)
{
    // The box stays modal above everything; the dialog must not hide it.
    QPointer<SubscriberEditDialog> self(this);
    setStaysOnTop(false);
    const QMessageBox::StandardButton button = MessageBoxes::show(box);
    // The box runs its own event loop, during which the dialog may be deleted; the QPointer is
    // then null and no member may be used.
    if (!self)
        return false;
    setStaysOnTop(true);
    // The answer is written only when the dialog still exists.
    if (answer)
        *answer = button;
    return true;
}

bool SubscriberEditDialog::refuse(const QString &text)
{
    // The result is not checked: each caller returns right after refuse and touches nothing more.
    showBox({QMessageBox::Warning, QString(), text, QMessageBox::Ok, QMessageBox::Ok});
    return false;
}

bool SubscriberEditDialog::loginTaken(const QString &candidate) const
{
    // No model, or an empty one, means no login can be taken.
    if (!subscriberModel || subscriberModel->rowCount() == 0)
        return false;
    // Entries are matched by their full address, e.g. "101" on host "pbx" is looked up as
    // "101@pbx", exactly and case-sensitively anywhere in the tree, stopping at the first hit.
    const QString address = candidate + QLatin1Char('@') + serverHost;
    return !subscriberModel
                ->match(subscriberModel->index(0, 0), UserListModel::UriRole, address, 1,
                        Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchCaseSensitive)
                .isEmpty();
}

void SubscriberEditDialog::SaveButtonPressed()
{
    // The login is trimmed, so surrounding spaces are neither checked nor stored.
    const QString newLogin = loginEdit->text().trimmed();
    QString problem = ProfileInput::loginProblem(newLogin);
    // The settings may have changed the file name template since the dialog opened: what was typed
    // must not be lost to a save that cannot be made.
    if (problem.isEmpty())
        problem = SubscriberFile::fileNameRefusal(config.UserFileTemplate, newLogin);
    if (!problem.isEmpty()) {
        refuse(problem);
        return;
    }
    // An existing subscriber saved under the login it opened with is not asked about, since the
    // match would be itself.
    if ((isNew || newLogin != openedLogin) && loginTaken(newLogin)) {
        MessageBoxes::Box question{QMessageBox::Warning, QString(),
                                   QStringLiteral("Пользователь с заданным именем уже существует. Заменить?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
        question.buttonTexts = {{QMessageBox::Yes, QStringLiteral("Да")},
                                {QMessageBox::No, QStringLiteral("Нет")}};
        question.escapeButton = QMessageBox::No;
        // The answer starts as No, so a box closed without pressing Yes does not replace the other
        // subscriber.
        QMessageBox::StandardButton answer = QMessageBox::No;
        // A false result means the dialog is gone, so the handler returns at once.
        if (!showBox(question, &answer) || answer != QMessageBox::Yes)
            return;
    }
    const QString newName = nameEdit->text().trimmed();
    problem = ProfileInput::displayNameProblem(newName);
    if (!problem.isEmpty()) {
        refuse(problem);
        return;
    }
    const int newType = typeCombo->currentIndex();
    const QString address = alarmAddressEdit->text().trimmed();
    problem = ProfileInput::alarmAddressProblem(address);
    if (!problem.isEmpty()) {
        refuse(problem);
        return;
    }
    // Unlike the other entries, the password is not trimmed.
    const QString newPassword = passwordEdit->text();
    problem = ProfileInput::passwordProblem(newPassword);
    if (!problem.isEmpty()) {
        refuse(problem);
        return;
    }
    // Groups are taken from the combo's text, so both ticked items and typed names count.
    const QStringList newGroups = ProfileInput::groupsFromText(groupCombo->currentText());
    for (const QString &group : newGroups) {
        problem = ProfileInput::writtenValueProblem(QStringLiteral("Группа"), group);
        if (!problem.isEmpty()) {
            refuse(problem);
            return;
        }
    }
    QList<SubscriberProfile::Operator> newOperators;
    for (const OperatorColumn &c : qAsConst(operatorColumns)) {
        const QString name = c.name->text();
        const QString telephone = c.telephone->text();
        // A column with both fields empty is left out of the profile; one with only one field
        // filled is still checked and saved.
        if (name.isEmpty() && telephone.isEmpty())
            continue;
        problem = ProfileInput::writtenValueProblem(QStringLiteral("Полное Имя"), name);
        if (problem.isEmpty())
            problem = ProfileInput::writtenValueProblem(QStringLiteral("Номер телефона"), telephone);
        if (!problem.isEmpty()) {
            refuse(problem);
            return;
        }
        newOperators.append({name, telephone});
    }

    // Fields change only here, after every check passed, so a refused save leaves them as they
    // were.
    login = newLogin;
    displayName = newName;
    userType = newType;
    alarmConfig =
        address.isEmpty() ? QString() : LoudAlarm::encode(address, slotCombo->currentText().toInt());
    password = newPassword;
    groups = newGroups;
    operators = newOperators;
    // Result 1 tells the caller that the fields now hold the new profile.
    done(1);
}

void SubscriberEditDialog::AddNewUserButtonPressed()
{
    // Focus moves to the empty fields in column order, so the last empty field found keeps it; a
    // column with both fields empty stops the loop, and no column is added.
    for (const OperatorColumn &c : qAsConst(operatorColumns)) {
        const bool noName = c.name->text().isEmpty();
        const bool noTelephone = c.telephone->text().isEmpty();
        if (noName)
            c.name->setFocus();
        if (noTelephone)
            c.telephone->setFocus();
        if (noName && noTelephone) {
            // An empty column is there to be filled first.
            c.name->setFocus();
            return;
        }
    }
    const int before = operatorColumns.size();
    // The window widens only for the second to fourth columns, e.g. 2 columns ask for
    // minimumWidthFor(3); from five columns on, the minimum width stays as it is.
    if (before <= 3) {
        setMinimumWidth(ProfileInput::minimumWidthFor(before + 1));
        if (width() < minimumWidth())
            resize(minimumWidth(), height());
    }
    insertOperatorColumn(true);
    renumberOperatorColumns();
}

void SubscriberEditDialog::EraseOperatorButtonPressed()
{
    int index = -1;
    // The sender is matched against each column's erase button; a call from anything else finds
    // none and returns.
    for (int i = 0; i < operatorColumns.size(); ++i)
        if (operatorColumns.at(i).eraseButton == sender())
            index = i;
    if (index < 0)
        return;
    // The only remaining column is never removed; its erase button is hidden in that case anyway.
    if (operatorColumns.size() > 1) {
        // The pressed button is inside the column: it goes once its signal has returned.
        const OperatorColumn gone = operatorColumns.takeAt(index);
        // Hidden at once, so the splitter closes up before the deferred deletion runs.
        gone.column->hide();
        gone.column->deleteLater();
    }
    // Removing the second of three columns retitles the third as "Оператор 2" and, once one is
    // left, hides its erase button.
    renumberOperatorColumns();
}

void SubscriberEditDialog::ItemChanged(QStandardItem *)
{
    // The changed item is ignored: the text is rebuilt from every ticked item in row order, from
    // the names kept under UserRole.
    QStringList checked;
    for (int row = 0; row < knownGroups->rowCount(); ++row) {
        const QStandardItem *item = knownGroups->item(row);
        if (item->checkState() == Qt::Checked)
            checked << item->data(Qt::UserRole).toString();
    }
    // Clearing the selection keeps the combo showing the rebuilt text instead of one item's name.
    groupCombo->setCurrentIndex(-1);
    groupCombo->setEditText(ProfileInput::groupsText(checked));
}
