// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SubscriberProfile.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QVBoxLayout;
class QWidget;

// One subscriber's profile as its file on the server holds it, read-only: name, login, type, groups,
// loud-alarm device, contact, and one column per operator. A window of its own, kept above the
// others, that deletes itself when it closes; it ends with 0 (close), 1 (edit) or 2 (delete), but the
// edit and delete buttons stay disabled.
class SubscriberCard : public QDialog
{
    Q_OBJECT
public:
    SubscriberCard();

    // Set by the window before buildUi().
    QString login;
    int userType = SubscriberProfile::NoType;
    QString displayName;
    QString password; // held for the window, never shown
    QStringList groups;
    QList<SubscriberProfile::Operator> operators;
    QString alarmConfig;
    QString contact;

    // Builds the widgets from the fields; once.
    void buildUi();

    // The dialog's minimum width for this many operators, and whether it moves to the left edge of
    // the screen: from four operators on, when it does not fit right of its position `x` on a screen
    // `availableWidth` wide (it then takes at most that width less 20).
    struct Placement
    {
        int minimumWidth;
        bool moveLeft;
    };
    static Placement placement(int operatorCount, int x, int availableWidth);
    // The text of the type field.
    static QString typeText(int type);

public slots:
    void CloseButtonPressed();
    void EditProfileButtonPressed();
    void DeleteProfileButtonPressed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildProfileColumn();
    QWidget *buildOperatorColumn(int number, const QString &name, const QString &telephone, bool border);
    QWidget *buildButtonBar();
    QLineEdit *addField(QVBoxLayout *layout, const QString &caption, const QString &objectName, int margin,
                        bool first);

    QWidget *container = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *profileColumn = nullptr;
    QLabel *titleLabel = nullptr;
    QLineEdit *nameField = nullptr;
    QLineEdit *loginField = nullptr;
    QLineEdit *typeField = nullptr;
    QPlainTextEdit *groupsBox = nullptr;
    QLineEdit *alarmField = nullptr;
    QLineEdit *contactField = nullptr;
    QWidget *buttonBar = nullptr;
    QPushButton *editButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *cancelButton = nullptr;
};
