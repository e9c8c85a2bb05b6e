// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessageBoxes.h"
#include "SubscriberProfile.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

class EditorWithTextBackground;
class QAbstractItemModel;
class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QStandardItem;
class QStandardItemModel;
class QWidget;

// Collects the profile of a new subscriber: display name, login, type, password, groups, loud-alarm
// device and operators (full name and telephone number each, one column per operator). Checks the
// entries on saving and finishes with 1 (the fields then hold the profile) or 0. A window of its own,
// kept above the others except while it shows a message box, that deletes itself when it closes.
class SubscriberEditDialog : public QDialog
{
    Q_OBJECT
public:
    // `subscribers` is the subscriber tree searched for a login that is taken (the console's
    // subscriber model when none is given).
    explicit SubscriberEditDialog(const QAbstractItemModel *subscribers = nullptr);
    ~SubscriberEditDialog() override;

    // Set by the window before buildUi(); read by it after the dialog finished with 1.
    bool isNew = true;
    QString login;
    int userType = SubscriberProfile::NoType;
    QString displayName;
    QString password;
    QStringList groups;
    QList<SubscriberProfile::Operator> operators;
    QString alarmConfig;

    // Builds the widgets from the fields; once.
    void buildUi();
    // The profile of the fields.
    SubscriberProfile profile() const;
    int operatorColumnCount() const { return operatorColumns.size(); }

public slots:
    void CloseButtonPressed();
    void SaveButtonPressed();
    void AddNewUserButtonPressed();
    void EraseOperatorButtonPressed();
    void ItemChanged(QStandardItem *item);

private:
    struct OperatorColumn
    {
        QWidget *column = nullptr;
        QLabel *header = nullptr;
        QPushButton *eraseButton = nullptr;
        EditorWithTextBackground *name = nullptr;
        EditorWithTextBackground *telephone = nullptr;
    };

    QWidget *buildProfileColumn();
    QWidget *buildButtonBar();
    OperatorColumn makeOperatorColumn(bool bottomLine);
    void insertOperatorColumn(bool bottomLine);
    void renumberOperatorColumns();
    // Shows a box with the dialog no longer above the other windows; false when the dialog was deleted
    // meanwhile (the sign-in period ended under the box): nothing of it may be touched then.
    bool showBox(const MessageBoxes::Box &box, QMessageBox::StandardButton *answer = nullptr);
    bool refuse(const QString &text);
    void setStaysOnTop(bool onTop);
    bool loginTaken(const QString &login) const;

    QPointer<const QAbstractItemModel> subscriberModel;
    QString openedLogin;
    QSplitter *splitter = nullptr;
    EditorWithTextBackground *nameEdit = nullptr;
    EditorWithTextBackground *loginEdit = nullptr;
    QComboBox *typeCombo = nullptr;
    EditorWithTextBackground *passwordEdit = nullptr;
    QComboBox *groupCombo = nullptr;
    QStandardItemModel *knownGroups = nullptr;
    EditorWithTextBackground *alarmAddressEdit = nullptr;
    QComboBox *slotCombo = nullptr;
    QList<OperatorColumn> operatorColumns;
    QWidget *addOperatorColumn = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *cancelButton = nullptr;
};
