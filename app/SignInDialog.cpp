// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignInDialog.h"

#include "AccountNames.h"
#include "EditorWithTextBackground.h"
#include "Globals.h"
#include "InitializationThread.h"
#include "Logger.h"
#include "Look.h"
#include "SSHSFTPLink.h"
#include "SipAgent.h"
#include "XMLConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// The left logo panel takes half the width in integer division (587 / 2 = 293 px), and the form
// panel takes the remaining 294 px.
const int DialogWidth = 587;
const int DialogHeight = 296;
// The form is centred vertically in the right panel at (296 − 223) / 2 = 36 px from the top, inset
// 25 px on each side, so it is 294 − 50 = 244 px wide.
const int FormHeight = 223;
const int FormMargin = 25;

// The message bar's states (its "state" property, which the style sheet colours).
const char *const BarProgress = "progress";
const char *const BarError = "error";
const char *const BarWarning = "warning";

// An account is identified by its user@host, whatever brackets or "sip:" its stored text has.
QString normalisedAddress(const QString &uri)
{
    // When ParseURI fails, the trimmed original text is compared instead, so an unparsable entry
    // matches only an identical one.
    QString user, host, userAtHost;
    return XMLConfig::ParseURI(uri, user, host, userAtHost) ? userAtHost : uri.trimmed();
}

} // namespace

SignInDialog::SignInDialog(QWidget *parent) : QDialog(parent)
{
    buildWidgets();

    // Centres the dialog in the primary screen's usable area; with no primary screen the dialog is
    // not moved.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Entries are added in config.Users order, so a combo index is also an index into
    // config.Users, which selectPreviousAccount relies on.
    for (const userInfo &account : qAsConst(config.Users))
        userBox->addItem(account.uri);
    selectPreviousAccount();

    if (!config.IsLoaded())
        showMessage(BarProgress, QStringLiteral("Отсутствует файл конфигурации"));
    passwordEdit->setFocus();

    // Signs in at once only when selectPreviousAccount found the remembered account marked
    // autoStart, no Alt+Q restart is pending and the command line did not disable autologin. This
    // happens inside the constructor, before exec runs.
    if (autoConnect && restartRequested == 0 && !disableAutologin)
        ConnectButton_pressed();
}

SignInDialog::~SignInDialog()
{
    // A dialog destroyed in the middle of an attempt must not leave a running thread behind.
    stopThread();
}

void SignInDialog::buildWidgets()
{
    setWindowTitle(QStringLiteral("Velmar-Didididezu-830 - Авторизация"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/Data/blue.ico")));
    setFixedSize(DialogWidth, DialogHeight);

    const int leftWidth = DialogWidth / 2;
    auto *left = new QFrame(this);
    left->setObjectName(QStringLiteral("logoPanel"));
    left->setGeometry(0, 0, leftWidth, DialogHeight);

    auto *logo = new QLabel(left);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(QPixmap(QStringLiteral(":/Data/zeb logo.png")).copy(68, 68, 168, 168));
    // The 168×168 crop taken at (68, 68) is centred horizontally, 20 px above the panel's middle:
    // 296 / 2 − 20 − 84 = 44.
    const int logoTop = DialogHeight / 2 - 20 - 168 / 2;
    logo->setGeometry((leftWidth - 168) / 2, logoTop, 168, 168);

    auto *version = new QLabel(QStringLiteral("830"), left);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->ensurePolished(); // its font comes from the style sheet and sets its height
    version->setAlignment(Qt::AlignCenter);
    // The version text starts 20 px below the logo (44 + 168 + 20 = 232) and spans the whole panel
    // width.
    version->setGeometry(0, logoTop + 168 + 20, leftWidth, version->sizeHint().height());

    auto *right = new QFrame(this);
    right->setObjectName(QStringLiteral("formPanel"));
    right->setGeometry(leftWidth, 0, DialogWidth - leftWidth, DialogHeight);

    auto *form = new QWidget(right);
    form->setGeometry(FormMargin, (DialogHeight - FormHeight) / 2, right->width() - 2 * FormMargin,
                      FormHeight);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    QFont labelFont = QApplication::font();
    labelFont.setPointSize(9);
    auto *userLabel = new QLabel(QStringLiteral("Пользователь:"));
    userLabel->setFont(labelFont);
    layout->addWidget(userLabel);

    userBox = new QComboBox;
    userBox->setObjectName(QStringLiteral("userBox"));
    userBox->setEditable(true);
    userBox->setToolTip(QStringLiteral("Выберите пользователя из списка"));
    userEdit = new EditorWithTextBackground;
    userEdit->setHint(QStringLiteral("Введите имя пользователя"));
    userEdit->setObjectName(QStringLiteral("userEdit"));
    userBox->setLineEdit(userEdit);
    layout->addWidget(userBox);

    userError = new QLabel(QStringLiteral("Неверное имя пользователя"));
    userError->setObjectName(QStringLiteral("userError"));
    userError->hide();
    layout->addWidget(userError);

    auto *passwordLabel = new QLabel(QStringLiteral("Пароль:"));
    passwordLabel->setFont(labelFont);
    layout->addWidget(passwordLabel);

    passwordEdit = new EditorWithTextBackground;
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setHint(QStringLiteral("Введите ваш пароль"));
    Look::setState(passwordEdit, "error", false);
    layout->addWidget(passwordEdit);

    passwordError = new QLabel(QStringLiteral("Неверный пароль"));
    passwordError->setObjectName(QStringLiteral("passwordError"));
    passwordError->hide();
    layout->addWidget(passwordError);

    autoConnectBox = new QCheckBox(QStringLiteral("Автоматическое подключение"));
    autoConnectBox->setObjectName(QStringLiteral("autoConnectBox"));
    layout->addWidget(autoConnectBox);

    connectButton = new QPushButton(QStringLiteral("Вход"));
    connectButton->setObjectName(QStringLiteral("connectButton"));
    layout->addWidget(connectButton, 0, Qt::AlignLeft);
    layout->addStretch(1);
    // Uses pressed, not clicked, so an attempt starts on mouse-down.
    connect(connectButton, &QPushButton::pressed, this, &SignInDialog::ConnectButton_pressed);

    messageBar = new QStatusBar(this);
    messageBar->setObjectName(QStringLiteral("messageBar"));
    messageBar->setSizeGripEnabled(false);
    Look::setState(messageBar, "state", BarProgress);
    messageLabel = new QLabel(messageBar);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setAlignment(Qt::AlignCenter);
    // The bar is placed from messageBarHeight and stays hidden until the first message.
    placeMessageBar();
    messageBar->hide();
}

void SignInDialog::placeMessageBar()
{
    // Anchored to the bottom edge: at 24 px the bar runs from y = 296 − 1 − 24 = 271. The label is
    // one pixel narrower than the bar.
    messageBar->setGeometry(0, height() - 1 - messageBarHeight, width(), messageBarHeight);
    messageLabel->setGeometry(0, 0, messageBar->width() - 1, messageBarHeight);
}

void SignInDialog::selectPreviousAccount()
{
    // previous stays −1 when nothing was remembered or nothing matches. The combo then shows its
    // last entry, and autoConnect and the password are left untouched.
    int previous = -1;
    if (!config.LastLoggedUser.isEmpty()) {
        // Exact match of user@host: "101@h" must never pick "1101@h" and its password.
        const QString last = normalisedAddress(config.LastLoggedUser);
        for (int i = 0; i < config.Users.size() && previous < 0; ++i) {
            if (normalisedAddress(config.Users.at(i).uri) == last)
                previous = i;
        }
    }
    if (userBox->count() > 0)
        userBox->setCurrentIndex(previous >= 0 ? previous : userBox->count() - 1);
    // Only a remembered account stored with autoStart gets its saved password filled in and the
    // box ticked, which lets the constructor sign in at once.
    if (previous >= 0 && config.Users.at(previous).autoStart) {
        autoConnectBox->setChecked(true);
        autoConnect = true;
        passwordEdit->setText(config.Users.at(previous).password);
    }
}

// Validates the chosen or typed account, records it as the last one and starts an
// InitializationThread. The thread's signals come back through the report slots and Done. A
// non-empty config.LoginUser also blocks a new attempt.
void SignInDialog::ConnectButton_pressed()
{
    // The thread test comes first: while an attempt runs, its thread may be writing the login data.
    if (thread || !config.LoginUser.isEmpty())
        return;
    // Clears the marks of a previous failed attempt before this one is judged.
    resetMarks();

    const QString text = userBox->currentText();
    if (userBox->currentIndex() < 0 && text.isEmpty()) {
        userError->show();
        Look::setState(passwordEdit, "error", true);
        // The message names the empty account list when there is no entry at all.
        showMessage(BarError, userBox->count() == 0 ? QStringLiteral("Нет пользователей в списке, задайте их")
                                                    : QStringLiteral("Выберите пользователя из списка"));
        return;
    }

    // Only an exact text match counts as a stored account. Any other spelling of a known user@host
    // is treated as new here, and Done's normalised comparison keeps it from being added twice.
    int account = -1;
    for (int i = 0; i < config.Users.size() && account < 0; ++i) {
        if (config.Users.at(i).uri == text)
            account = i;
    }
    newAccount = account < 0;
    const QString password = passwordEdit->text();

    QString user, host;
    if (newAccount) {
        // Typed text must hold exactly one '@' with text on both sides. For example,
        // "<sip:101@pbx>" gives user "101" and host "pbx" once the bracket, the "sip:" prefix and
        // the trailing '>' are removed.
        const QStringList parts = text.split(QLatin1Char('@'));
        if (parts.size() != 2 || parts.at(0).trimmed().isEmpty() || parts.at(1).trimmed().isEmpty()) {
            reportBadAddress();
            return;
        }
        user = parts.at(0).trimmed();
        if (user.startsWith(QLatin1Char('<')))
            user.remove(0, 1);
        const int sip = user.indexOf(QLatin1String("sip:"));
        if (sip >= 0)
            user = user.mid(sip + 4);
        host = parts.at(1).trimmed();
        if (host.endsWith(QLatin1Char('>')))
            host.chop(1);
    } else {
        QString userAtHost;
        // A stored account is split by the same parser the normalised comparisons use.
        if (!XMLConfig::ParseURI(config.Users.at(account).uri, user, host, userAtHost)) {
            reportBadAddress();
            return;
        }
    }
    // Both routes pass the same name and host checks before anything is recorded.
    if (!AccountNames::isValidUserName(user) || !AccountNames::isValidHost(host)) {
        reportBadAddress();
        return;
    }
    const QString address = user + QLatin1Char('@') + host;

    // From here the attempt is committed: the address becomes the last logged user even if the
    // sign-in later fails.
    config.LastLoggedUser = address;
    serverHost = host;
    dispatcherUri = address;
    showMessage(BarProgress, QStringLiteral("Выполняется подключение к базе данных"));

    // The dialog owns the thread and deletes it in Done or stopThread. Signals the thread emits
    // from its own thread reach this object as posted events, which stopThread discards.
    thread = new InitializationThread(QThread::currentThread());
    connect(thread, &InitializationThread::ProgressReport, this, &SignInDialog::ProgressReport);
    connect(thread, &InitializationThread::ErrorReportForUser, this, &SignInDialog::ErrorReportForUser);
    connect(thread, &InitializationThread::ErrorReportForPassword, this,
            &SignInDialog::ErrorReportForPassword);
    connect(thread, &InitializationThread::ErrorReport, this, &SignInDialog::ErrorReport);
    connect(thread, &InitializationThread::WarningReport, this, &SignInDialog::WarningReport);
    connect(thread, &InitializationThread::Done, this, &SignInDialog::Done);
    // The box state, password and address are captured now, so Done stores what this attempt used
    // even if the form is edited meanwhile.
    autoConnect = autoConnectBox->isChecked();
    attemptPassword = password;
    attemptAddress = address;
    thread->setConnectionData(user, host, password, address);
    // Stays disabled until an error report re-enables it; on success the dialog is accepted
    // instead.
    connectButton->setEnabled(false);
    thread->start();
}

void SignInDialog::resetMarks()
{
    userError->hide();
    passwordError->hide();
    Look::setState(passwordEdit, "error", false);
    Look::setState(messageBar, "state", BarProgress);
}

void SignInDialog::reportBadAddress()
{
    const QString text = QStringLiteral("Неверный URI для пользователя");
    userError->show();
    Look::setState(passwordEdit, "error", true);
    showMessage(BarError, text);
    mainLog.error(text);
    // The attempt never started, but the configuration's connection data is cleared as after a
    // failed one.
    config.ClearConnectionData();
}

void SignInDialog::showMessage(const char *state, const QString &text)
{
    Look::setState(messageBar, "state", state);
    messageLabel->setText(text);
    messageBar->show();
}

// Adds up the character widths against the bar width. At the first character that would reach it,
// inserts one line break before the nearest earlier space or punctuation mark (or at the start if
// there is none) and raises the bar to 48 px. Only one break is added, and the bar never returns
// to 24 px.
void SignInDialog::showFittedMessage(const char *state, const QString &text)
{
    QString fitted = text;
    const QFontMetrics metrics(messageLabel->font());
    int sum = 0;
    for (int i = 0; i < fitted.size(); ++i) {
        const int advance = metrics.horizontalAdvance(fitted.at(i));
        if (sum + advance >= messageBar->width()) {
            int at = i - 1;
            while (at > 0 && !fitted.at(at).isPunct() && !fitted.at(at).isSpace())
                --at;
            // If i is 0, at is −1 and qMax puts the break at position 0.
            fitted.insert(qMax(at, 0), QLatin1Char('\n'));
            messageBarHeight = 48;
            placeMessageBar();
            break;
        }
        sum += advance;
    }
    showMessage(state, fitted);
}

void SignInDialog::ProgressReport(QString qsProgressMessage)
{
    showMessage(BarProgress, qsProgressMessage);
}

void SignInDialog::ErrorReportForUser(QString qsErrorMessage)
{
    reportError(qsErrorMessage, userError);
}

void SignInDialog::ErrorReportForPassword(QString qsErrorMessage)
{
    reportError(qsErrorMessage, passwordError);
}

void SignInDialog::ErrorReport(QString qsErrorMessage)
{
    reportError(qsErrorMessage, nullptr);
}

// Stops the worker first, so its queued reports cannot follow the error. The label, when given,
// marks the field at fault, and the button is re-enabled for a retry.
void SignInDialog::reportError(const QString &text, QLabel *errorLabel)
{
    stopThread();
    if (errorLabel)
        errorLabel->show();
    Look::setState(passwordEdit, "error", true);
    showFittedMessage(BarError, text);
    mainLog.error(text);
    connectButton->setEnabled(true);
}

// A warning leaves the attempt running and the button disabled; it is logged at error level as
// errors are.
void SignInDialog::WarningReport(QString qsWarningMessage)
{
    showFittedMessage(BarWarning, qsWarningMessage);
    mainLog.error(qsWarningMessage);
}

// Reaps the finished thread, updates the remembered accounts and accepts the dialog, so exec
// returns Accepted.
void SignInDialog::Done()
{
    if (thread) {
        // Done is the thread's last act: it is about to end.
        thread->wait();
        delete thread;
        thread = nullptr;
    }

    // A new address is appended only if no stored entry normalises to it; its password is kept
    // only with auto-connect ticked.
    if (newAccount) {
        bool known = false;
        for (const userInfo &account : qAsConst(config.Users))
            known = known || normalisedAddress(account.uri) == attemptAddress;
        if (!known) {
            userInfo account;
            account.uri = attemptAddress;
            if (autoConnect) {
                account.autoStart = true;
                account.password = attemptPassword;
            }
            config.Users.append(account);
        }
    } else {
        // A known account takes the box's current state, and an unticked box erases its stored
        // password.
        for (userInfo &account : config.Users) {
            if (normalisedAddress(account.uri) == attemptAddress) {
                account.autoStart = autoConnect;
                account.password = autoConnect ? attemptPassword : QString();
                break;
            }
        }
    }
    // The event-socket client writes its own line once the server has accepted its password: the
    // attempt ends here whether or not the event socket answers.
    accept();
}

// Without a thread it does nothing, so later calls after the first are no-ops.
void SignInDialog::stopThread()
{
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete thread;
    thread = nullptr;
    // Reports the stopped thread posted before it ended must not reach the dialog any more (a late
    // Done would accept a cancelled dialog).
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

// Shared by reject and closeEvent. The SIP agent and SSH link are shut down whether or not an
// attempt was running.
void SignInDialog::cancelAttempt()
{
    if (thread) {
        stopThread();
        // The abandoned attempt may have stored connection data already.
        config.ClearConnectionData();
    }
    InitializationThread::sipAgent()->destroy();
    sshLink.Disconnect();
}

// This is also the path a termination signal takes, since endAsClosed rejects every visible modal
// dialog.
void SignInDialog::reject()
{
    cancelAttempt();
    QDialog::reject();
}

// Closing the window cancels any running attempt before the default close handling.
void SignInDialog::closeEvent(QCloseEvent *event)
{
    cancelAttempt();
    QDialog::closeEvent(event);
}
