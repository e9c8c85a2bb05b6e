// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class EditorWithTextBackground;
class InitializationThread;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStatusBar;

// The sign-in dialog: pick a remembered account or type user@host, type the password, sign in.
// The attempt runs in an InitializationThread whose reports appear in the message bar.
class SignInDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SignInDialog(QWidget *parent = nullptr);
    ~SignInDialog() override;

public slots:
    void ConnectButton_pressed();
    void ProgressReport(QString qsProgressMessage);
    void ErrorReportForUser(QString qsErrorMessage);
    void ErrorReportForPassword(QString qsErrorMessage);
    void ErrorReport(QString qsErrorMessage);
    void WarningReport(QString qsWarningMessage);
    void Done();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWidgets();
    void selectPreviousAccount();
    void stopThread();
    void cancelAttempt();
    void resetMarks();
    void reportBadAddress();
    void reportError(const QString &text, QLabel *errorLabel);
    void showMessage(const char *state, const QString &text);
    void showFittedMessage(const char *state, const QString &text);
    void placeMessageBar();

    // True when the attempt's text matched no stored URI exactly; Done then appends the address
    // instead of updating an entry.
    bool newAccount = false;
    // Set from a remembered autoStart account, then from the checkbox at each attempt. It decides
    // whether Done keeps the password.
    bool autoConnect = false;
    // Password and user@host of the attempt in flight, kept for Done.
    QString attemptPassword;
    QString attemptAddress;
    // Non-null while an attempt runs; created in ConnectButton_pressed and deleted by Done or
    // stopThread.
    InitializationThread *thread = nullptr;
    // 24 px until a message needing two lines raises it to 48.
    int messageBarHeight = 24;

    QComboBox *userBox = nullptr;
    EditorWithTextBackground *userEdit = nullptr;
    QLabel *userError = nullptr;
    EditorWithTextBackground *passwordEdit = nullptr;
    QLabel *passwordError = nullptr;
    QCheckBox *autoConnectBox = nullptr;
    QPushButton *connectButton = nullptr;
    QStatusBar *messageBar = nullptr;
    QLabel *messageLabel = nullptr;
};
