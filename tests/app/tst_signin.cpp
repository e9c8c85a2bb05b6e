// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in dialog: account selection, automatic sign-in, address checks, reports, remembered
// accounts and cancelling, with attempts against the test MariaDB where they must succeed.
#include "DatabaseLock.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "InitializationThread.h"
#include "LogLines.h"
#include "SignInDialog.h"
#include "SipAgentDouble.h"
#include "TestEnv.h"
#include "TextFit.h"
#include "VelmarDispatcher.h"
#include "XMLConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <mysql.h>

namespace {

// The message bar's states and the password field's error mark, as the style sheet selects them.
const QString Progress = QStringLiteral("progress");
const QString Error = QStringLiteral("error");
const QString Warning = QStringLiteral("warning");
// Reads the dynamic "state" property the style sheet selects on; a bar whose state was never set
// reads as an empty string, which equals none of Progress, Error or Warning.
QString barState(const QWidget *bar)
{
    return bar->property("state").toString();
}
// An unset "error" property reads as false, so a field that was never marked counts as unmarked.
bool markedAsError(const QWidget *field)
{
    return field->property("error").toBool();
}
// The bar's text while an attempt runs; accountSelection, addressCheck and
// failedAttemptCanBeRetried all expect it as soon as an attempt has started.
const QString Connecting = QStringLiteral("Выполняется подключение к базе данных");
// The bar's text when the typed or remembered address is rejected before any attempt starts.
const QString BadUri = QStringLiteral("Неверный URI для пользователя");

// Accounts are written "address|auto|password" in the tables.
QList<userInfo> accountsFrom(const QStringList &rows)
{
    QList<userInfo> list;
    for (const QString &row : rows) {
        const QStringList f = row.split(QLatin1Char('|'));
        userInfo account;
        account.uri = f.value(0);
        account.autoStart = f.value(1) == QLatin1String("1");
        account.password = f.value(2);
        list << account;
    }
    return list;
}

QStringList accountRows()
{
    QStringList rows;
    for (const userInfo &a : qAsConst(config.Users))
        rows << a.uri + QLatin1Char('|') + (a.autoStart ? QLatin1Char('1') : QLatin1Char('0')) +
                    QLatin1Char('|') + a.password;
    return rows;
}

// Counts the InitializationThread objects found among the current thread object's descendants; an
// attempt counts only while it exists there, and cleanup requires none to be left after each test.
int attemptThreads()
{
    return QThread::currentThread()->findChildren<InitializationThread *>().size();
}

// The dialog's parts, found by name.
struct Parts
{
    // findChild gives nullptr for a name the dialog no longer has, so complete() is what shows
    // that every part was found.
    explicit Parts(SignInDialog &d)
        : user(d.findChild<QComboBox *>(QStringLiteral("userBox"))),
          password(d.findChild<QLineEdit *>(QStringLiteral("passwordEdit"))),
          autoConnect(d.findChild<QCheckBox *>(QStringLiteral("autoConnectBox"))),
          button(d.findChild<QPushButton *>(QStringLiteral("connectButton"))),
          userError(d.findChild<QLabel *>(QStringLiteral("userError"))),
          passwordError(d.findChild<QLabel *>(QStringLiteral("passwordError"))),
          bar(d.findChild<QStatusBar *>(QStringLiteral("messageBar"))),
          message(d.findChild<QLabel *>(QStringLiteral("messageLabel")))
    {
    }
    QComboBox *user;
    QLineEdit *password;
    QCheckBox *autoConnect;
    QPushButton *button;
    QLabel *userError;
    QLabel *passwordError;
    QStatusBar *bar;
    QLabel *message;

    bool complete() const
    {
        return user && password && autoConnect && button && userError && passwordError && bar && message;
    }
};

} // namespace

// Runs each dialog against a SIP agent double and a noting event-socket client, with the test
// account read from the environment; the globals the dialog reads are reset before every test.
class tst_signin : public QObject
{
    Q_OBJECT

    SipAgentDouble agent;
    // Taken in initTestCase and held until the test object goes; the run stops at once if the lock
    // is not had.
    QScopedPointer<DatabaseLock> databaseLock;
    QString account;  // the test account's address on the test server
    QString password; // and its password
    // One entry per connection request: host, port and password. It is filled only when queued
    // events are processed and is emptied by init.
    QList<QVariantList> connects;

private slots:
    void initTestCase()
    {
        databaseLock.reset(new DatabaseLock);
        QVERIFY(databaseLock->isLocked());
        // The client library is set up once, before any attempt thread opens a database
        // connection.
        mysql_library_init(0, nullptr, nullptr);
        esl = new EventSocketClient;
        // The connection requests are only noted: the client never signs in here.
        QObject::disconnect(esl, &EventSocketClient::sigConnect, esl, nullptr);
        // Queued, so a request is noted only once the event loop runs; tests that count requests
        // do so after a QTRY wait or with QTRY_COMPARE.
        connect(
            esl, &EventSocketClient::sigConnect, this,
            [this](const QString &host, int port, const QString &pw) {
                connects << QVariantList{host, port, pw};
            },
            Qt::QueuedConnection);
        // Every attempt thread uses the double; it is unset in cleanupTestCase before the client
        // is deleted.
        InitializationThread::setSipAgent(&agent);
        // The console's own look: its fonts and style sheet.
        VelmarDispatcher::applyLook(*qApp);
        account = TestEnv::value("TEST_SIP_USER") + QStringLiteral("@127.0.0.1");
        password = TestEnv::value("TEST_SIP_PASSWORD");
    }
    void cleanupTestCase()
    {
        InitializationThread::setSipAgent(nullptr);
        delete esl;
        esl = nullptr;
    }
    // The dialog reads these globals while it is constructed, so each test starts with no
    // accounts, no last user, no restart and automatic sign-in allowed, and then sets what it
    // needs before building a dialog.
    void init()
    {
        config.Users.clear();
        config.LastLoggedUser.clear();
        config.ClearConnectionData();
        config.ExternalUA = true;
        restartRequested = 0;
        disableAutologin = false;
        serverHost.clear();
        dispatcherUri.clear();
        agent.reset();
        connects.clear();
    }
    // An attempt thread still alive at the end of any test fails that test.
    void cleanup() { QCOMPARE(attemptThreads(), 0); }

    // The numbers follow from the 587 by 296 dialog: the 24-pixel bar sits at y = 296 - 1 - 24 =
    // 271, and the password field is 587 - 293 - 50 = 244 wide, with integer division halving 587
    // to 293.
    void layout()
    {
        SignInDialog dlg;
        Parts p(dlg);
        QVERIFY(p.complete());
        QCOMPARE(dlg.size(), QSize(587, 296));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Velmar-Didididezu-830 - Авторизация"));
        QVERIFY(!(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(dlg.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(p.bar->geometry(), QRect(0, 296 - 1 - 24, 587, 24));
        QCOMPARE(p.message->geometry(), QRect(0, 0, 586, 24));
        QCOMPARE(p.password->echoMode(), QLineEdit::Password);
        QVERIFY(p.user->isEditable());
        QCOMPARE(p.button->text(), QStringLiteral("Вход"));
        const QLabel *logo = dlg.findChild<QLabel *>(QStringLiteral("logo"));
        QVERIFY(logo);
        QCOMPARE(logo->pixmap(Qt::ReturnByValue).size(), QSize(168, 168));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // On showing, focus goes to the password field rather than the account box.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(p.password));
        QCOMPARE(p.password->width(), 587 - 587 / 2 - 50);
        QCOMPARE(p.user->width(), p.password->width());
    }

    // The dialog's texts are set in the packaged stand-ins for the fonts its look names.
    void fontsAreSubstituted()
    {
        SignInDialog dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // QFontInfo reports the font actually used, so this shows the substitution took place, not
        // merely that the family was asked for.
        const QFontInfo box(dlg.findChild<QCheckBox *>(QStringLiteral("autoConnectBox"))->font());
        QCOMPARE(box.family(), QStringLiteral("Lato"));
        QCOMPARE(box.pixelSize(), 15);
        const QFontInfo version(dlg.findChild<QLabel *>(QStringLiteral("versionLabel"))->font());
        QCOMPARE(version.family(), QStringLiteral("Lato Light"));
        QCOMPARE(version.pixelSize(), 13);
    }

    // Every label, check box and button shows its whole text, in each state that shows other texts.
    void textsFit()
    {
        // A single account without automatic sign-in, so nothing starts and the bar shows the
        // missing-configuration text.
        config.Users = accountsFrom({QStringLiteral("101@127.0.0.1|0|")});
        SignInDialog dlg;
        Parts p(dlg);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(!p.bar->isHidden()); // "Отсутствует файл конфигурации"
        QVERIFY2(clippedTexts(&dlg).isEmpty(), qPrintable(clippedTexts(&dlg).join(QLatin1Char('\n'))));

        // Emptying both the selection and the edit text makes the press fail the user check, which
        // shows the user error label.
        p.user->setCurrentIndex(-1);
        p.user->setEditText(QString());
        QTest::mousePress(p.button, Qt::LeftButton);
        QVERIFY(!p.userError->isHidden());
        QVERIFY2(clippedTexts(&dlg).isEmpty(), qPrintable(clippedTexts(&dlg).join(QLatin1Char('\n'))));

        // A long database error exercises the password error label's text.
        dlg.ErrorReportForPassword(QStringLiteral("Ошибка соединения с БД, Access denied for user "
                                                  "'101'@'127.0.0.1' (using password: YES)"));
        QVERIFY(!p.passwordError->isHidden());
        QVERIFY2(clippedTexts(&dlg).isEmpty(), qPrintable(clippedTexts(&dlg).join(QLatin1Char('\n'))));
    }

    // What each state looks like: the message bar's colour and text, the password field's frame.
    void statesLook_data()
    {
        // The bar's colour is sampled two pixels in at mid-height; whiteText is whether any pure
        // white pixel appears anywhere in the bar; the frame is read from the field's two leftmost
        // columns at mid-height.
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QColor>("bar");
        QTest::addColumn<bool>("whiteText");
        QTest::addColumn<QColor>("frame");
        QTest::newRow("progress") << "ProgressReport" << QColor(0x29, 0x8F, 0xCC) << false
                                  << QColor(0xDA, 0xDA, 0xDA);
        QTest::newRow("error") << "ErrorReport" << QColor(0xE7, 0, 0) << true << QColor(0xE7, 0, 0);
        QTest::newRow("warning") << "WarningReport" << QColor(0xFF, 0xE8, 0x26) << true
                                 << QColor(0xDA, 0xDA, 0xDA);
    }
    void statesLook()
    {
        QFETCH(QString, slot);
        QFETCH(QColor, bar);
        QFETCH(bool, whiteText);
        QFETCH(QColor, frame);
        SignInDialog dlg;
        Parts p(dlg);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // invokeMethod finds the slot by its name and returns false if no such invokable exists,
        // which fails the test.
        QVERIFY(QMetaObject::invokeMethod(&dlg, slot.toLatin1().constData(),
                                          Q_ARG(QString, QStringLiteral("Сбой"))));

        // grab() renders the widget with its current style sheet state into a pixmap.
        const QImage barImage = p.bar->grab().toImage();
        QCOMPARE(barImage.pixelColor(2, barImage.height() / 2), bar);
        bool white = false;
        // Both loops stop at the first white pixel found.
        for (int x = 0; x < barImage.width() && !white; ++x)
            for (int y = 0; y < barImage.height() && !white; ++y)
                white = barImage.pixelColor(x, y) == QColor(Qt::white);
        QCOMPARE(white, whiteText);
        const QImage field = p.password->grab().toImage();
        QCOMPARE(field.pixelColor(0, field.height() / 2), frame);
        QCOMPARE(field.pixelColor(1, field.height() / 2), frame);
    }

    // restart 1 stands for a restart after Alt+Q. In "last user with auto" the last user 101 is
    // entry 1 and has auto on, so entry 1 is selected, ticked, its password shown and an attempt
    // starts. In "last user unknown" 999 is not listed, so the last entry is selected but nothing
    // is ticked or filled, although both entries have auto on.
    void accountSelection_data()
    {
        QTest::addColumn<QStringList>("accounts");
        QTest::addColumn<QString>("lastUser");
        QTest::addColumn<int>("restart");
        QTest::addColumn<bool>("noAutologin");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("passwordShown");
        QTest::addColumn<bool>("signsIn");

        const QStringList lastHasAuto{"201@127.0.0.1|0|", "101@127.0.0.1|1|pw101"};
        QTest::newRow("last user with auto")
            << lastHasAuto << "101@127.0.0.1" << 0 << false << 1 << true << "pw101" << true;
        QTest::newRow("after Alt+Q") << lastHasAuto << "101@127.0.0.1" << 1 << false << 1 << true << "pw101"
                                     << false;
        QTest::newRow("disable-autologin")
            << lastHasAuto << "101@127.0.0.1" << 0 << true << 1 << true << "pw101" << false;
        QTest::newRow("last user without auto") << QStringList{"101@127.0.0.1|0|", "201@127.0.0.1|1|pw201"}
                                                << "101@127.0.0.1" << 0 << false << 0 << false << "" << false;
        QTest::newRow("last user unknown: last entry")
            << QStringList{"101@127.0.0.1|1|pw101", "201@127.0.0.1|1|pw201"} << "999@127.0.0.1" << 0 << false
            << 1 << false << "" << false;
        // "101@..." is contained in "1101@...", which must not be taken for it (nor its password).
        QTest::newRow("no match by substring") << QStringList{"1101@127.0.0.1|1|secret", "201@127.0.0.1|0|"}
                                               << "101@127.0.0.1" << 0 << false << 1 << false << "" << false;
        QTest::newRow("stored with brackets and sip:")
            << QStringList{"201@127.0.0.1|0|", "<sip:101@127.0.0.1>|1|pw101"} << "101@127.0.0.1" << 0 << false
            << 1 << true << "pw101" << true;
        QTest::newRow("no last user")
            << QStringList{"101@127.0.0.1|1|pw101"} << "" << 0 << false << 0 << false << "" << false;
        // With no accounts nothing is selected, so currentIndex is -1.
        QTest::newRow("no accounts") << QStringList() << "101@127.0.0.1" << 0 << false << -1 << false << ""
                                     << false;
    }
    void accountSelection()
    {
        QFETCH(QStringList, accounts);
        QFETCH(QString, lastUser);
        QFETCH(int, restart);
        QFETCH(bool, noAutologin);
        QFETCH(int, selected);
        QFETCH(bool, ticked);
        QFETCH(QString, passwordShown);
        QFETCH(bool, signsIn);

        // These are set before the dialog is built, because it chooses and may start signing in
        // within its constructor.
        config.Users = accountsFrom(accounts);
        config.LastLoggedUser = lastUser;
        restartRequested = restart;
        disableAutologin = noAutologin;
        SignInDialog dlg;
        Parts p(dlg);

        // Entries appear in config order and as stored, brackets and "sip:" included.
        QCOMPARE(p.user->count(), accounts.size());
        for (int i = 0; i < accounts.size(); ++i)
            QCOMPARE(p.user->itemText(i), config.Users.at(i).uri);
        QCOMPARE(p.user->currentIndex(), selected);
        QCOMPARE(p.autoConnect->isChecked(), ticked);
        QCOMPARE(p.password->text(), passwordShown);
        // The attempt started during construction (it is stopped when the dialog goes).
        QCOMPARE(attemptThreads(), signsIn ? 1 : 0);
        // The button is disabled exactly while an attempt runs.
        QCOMPARE(!p.button->isEnabled(), signsIn);
        if (signsIn) {
            QCOMPARE(p.message->text(), Connecting);
            QCOMPARE(dispatcherUri, QStringLiteral("101@127.0.0.1"));
        }
    }

    // The dialog signs in by itself with no press, because the only account has auto on and is the
    // last user.
    void autoSignInCompletes()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        config.Users = accountsFrom({QStringLiteral("<sip:%1>|1|%2").arg(account, password)});
        config.LastLoggedUser = account;
        // Only main log lines written after this size are searched below.
        const qint64 mainLogBefore = QFileInfo(QStringLiteral("logs/main.log")).size();
        SignInDialog dlg;
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 15000);
        QCOMPARE(config.LoginUri, account);
        QCOMPARE(config.EslPassword, TestEnv::value("TEST_ESL_PASSWORD"));
        // A successful automatic sign-in leaves the stored account as it was.
        QCOMPARE(accountRows(), QStringList{QStringLiteral("<sip:%1>|1|%2").arg(account, password)});
        QCOMPARE(connects.size(), 1);
        // The event socket was asked to connect but never signed in: the main log does not say it did.
        for (const QString &line : logLines(QStringLiteral("logs/main.log"), mainLogBefore))
            QVERIFY2(!line.contains(QStringLiteral("через систему ESL")), qPrintable(line));
    }

    // The message depends on whether the list is empty or merely nothing is chosen.
    void emptyUserField_data()
    {
        QTest::addColumn<QStringList>("accounts");
        QTest::addColumn<QString>("message");
        QTest::newRow("no accounts") << QStringList()
                                     << QStringLiteral("Нет пользователей в списке, задайте их");
        QTest::newRow("none selected")
            << QStringList{"101@127.0.0.1|0|"} << QStringLiteral("Выберите пользователя из списка");
    }
    void emptyUserField()
    {
        QFETCH(QStringList, accounts);
        QFETCH(QString, message);
        config.Users = accountsFrom(accounts);
        SignInDialog dlg;
        Parts p(dlg);
        // The tests run without a configuration file.
        QVERIFY(!p.bar->isHidden());
        QCOMPARE(p.message->text(), QStringLiteral("Отсутствует файл конфигурации"));
        QCOMPARE(barState(p.bar), Progress);

        p.user->setCurrentIndex(-1);
        p.user->setEditText(QString());
        // A press alone, with no release, is enough to run the check.
        QTest::mousePress(p.button, Qt::LeftButton);
        QCOMPARE(p.message->text(), message);
        QCOMPARE(barState(p.bar), Error);
        QVERIFY(!p.userError->isHidden());
        QVERIFY(p.passwordError->isHidden());
        // The password field is marked too, though only the user label is shown.
        QVERIFY(markedAsError(p.password));
        QCOMPARE(attemptThreads(), 0);
        QVERIFY(p.button->isEnabled());
    }

    // An empty address means the text must be rejected; remembered means the text comes as the
    // only stored account instead of being typed.
    void addressCheck_data()
    {
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // empty: rejected

        auto bad = [](const char *name, const QString &text, bool remembered = false) {
            QTest::newRow(name) << remembered << text << QString();
        };
        bad("no at sign", "1001");
        bad("two at signs", "1001@127.0.0.1@x");
        bad("empty user", "@127.0.0.1");
        bad("empty host", "1001@");
        bad("blank user", "  @127.0.0.1");
        bad("bracket only", "<@127.0.0.1");
        bad("blank in user", "10 01@127.0.0.1");
        bad("semicolon in user", "1001;x@127.0.0.1");
        bad("quote in user", "10'01@127.0.0.1");
        bad("blank in host", "1001@127.0.0.1 x");
        bad("line break in host", "1001@127.0.0.1\napi reload");
        bad("host starting with a dash", "1001@-host");
        bad("remembered with two at signs", "a@b@c", true);
        bad("remembered with a bad user", "10;01@127.0.0.1", true);

        auto good = [](const char *name, const QString &text, const QString &address,
                       bool remembered = false) { QTest::newRow(name) << remembered << text << address; };
        good("plain", "1001@127.0.0.1", "1001@127.0.0.1");
        good("sip: prefix", "sip:1001@127.0.0.1", "1001@127.0.0.1");
        good("brackets", "<sip:1001@127.0.0.1>", "1001@127.0.0.1");
        good("blanks around the parts", "  1001 @ 127.0.0.1 ", "1001@127.0.0.1");
        good("name characters and host name", "d.i_s-p@localhost", "d.i_s-p@localhost");
        good("phone number as user name", "+79001234567@127.0.0.1", "+79001234567@127.0.0.1");
        good("remembered phone number", "sip:+79001234567@127.0.0.1", "+79001234567@127.0.0.1", true);
        // The server host expected is everything after the first '@', here "::1".
        good("IPv6 host", "1001@::1", "1001@::1");
        good("remembered in brackets", "<sip:1001@127.0.0.1>", "1001@127.0.0.1", true);
    }
    void addressCheck()
    {
        QFETCH(bool, remembered);
        QFETCH(QString, text);
        QFETCH(QString, address);

        if (remembered)
            config.Users = accountsFrom({text});
        SignInDialog dlg;
        Parts p(dlg);
        if (!remembered)
            p.user->setEditText(text);
        // The combo box shows the text exactly as given before the check runs.
        QCOMPARE(p.user->currentText(), text);
        p.password->setText(QStringLiteral("pw"));
        dlg.ConnectButton_pressed();

        if (address.isEmpty()) {
            QCOMPARE(p.message->text(), BadUri);
            QCOMPARE(barState(p.bar), Error);
            QVERIFY(!p.userError->isHidden());
            QVERIFY(markedAsError(p.password));
            QCOMPARE(attemptThreads(), 0);
            QVERIFY(p.button->isEnabled());
            // A rejected address stores nothing: neither the last user nor the dispatcher address.
            QVERIFY(config.LastLoggedUser.isEmpty());
            QVERIFY(dispatcherUri.isEmpty());
        } else {
            QCOMPARE(p.message->text(), Connecting);
            QCOMPARE(dispatcherUri, address);
            QCOMPARE(config.LastLoggedUser, address);
            QCOMPARE(serverHost, address.mid(address.indexOf(QLatin1Char('@')) + 1));
            QCOMPARE(attemptThreads(), 1);
            QVERIFY(!p.button->isEnabled());
        }
    }

    void errorSlots_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<bool>("userLabel");
        QTest::addColumn<bool>("passwordLabel");
        QTest::addColumn<QString>("state");
        // Error reports re-enable the button and mark the password field; a warning does neither.
        QTest::addColumn<bool>("buttonEnabled"); // and the password field marked
        QTest::newRow("user") << "ErrorReportForUser" << true << false << Error << true;
        QTest::newRow("password") << "ErrorReportForPassword" << false << true << Error << true;
        QTest::newRow("other") << "ErrorReport" << false << false << Error << true;
        QTest::newRow("warning") << "WarningReport" << false << false << Warning << false;
    }
    void errorSlots()
    {
        QFETCH(QString, slot);
        QFETCH(bool, userLabel);
        QFETCH(bool, passwordLabel);
        QFETCH(QString, state);
        QFETCH(bool, buttonEnabled);

        SignInDialog dlg;
        Parts p(dlg);
        // Disabled first so that re-enabling by a slot can be seen.
        p.button->setEnabled(false); // as during an attempt
        // The start-up thread's signals reach these slots by their names.
        QVERIFY(QMetaObject::invokeMethod(&dlg, slot.toLatin1().constData(),
                                          Q_ARG(QString, QStringLiteral("Сбой"))));
        QCOMPARE(p.message->text(), QStringLiteral("Сбой"));
        QCOMPARE(barState(p.bar), state);
        QCOMPARE(markedAsError(p.password), buttonEnabled);
        QCOMPARE(!p.userError->isHidden(), userLabel);
        QCOMPARE(!p.passwordError->isHidden(), passwordLabel);
        QCOMPARE(p.button->isEnabled(), buttonEnabled);

        // A progress report afterwards returns the bar to the progress state and replaces the
        // text.
        QVERIFY(QMetaObject::invokeMethod(&dlg, "ProgressReport", Q_ARG(QString, QStringLiteral("Дальше"))));
        QCOMPARE(barState(p.bar), Progress);
        QCOMPARE(p.message->text(), QStringLiteral("Дальше"));
    }

    // A short message keeps the bar 24 high; a long one gets one inserted line break, and the bar
    // grows to 48 and moves up to y = 296 - 1 - 48 = 247.
    void longMessageBreaksOnce()
    {
        SignInDialog dlg;
        Parts p(dlg);
        dlg.ErrorReport(QStringLiteral("Коротко"));
        QCOMPARE(p.bar->height(), 24);

        const QString text =
            QStringLiteral("Ошибка соединения с БД, Access denied for user 'dispatcher-account' "
                           "(using password: YES) while the server was answering the first "
                           "handshake packet of the client");
        dlg.ErrorReport(text);
        const QString shown = p.message->text();
        QCOMPARE(shown.count(QLatin1Char('\n')), 1);
        const int at = shown.indexOf(QLatin1Char('\n'));
        // Removing the break gives the text back, so it was inserted rather than put in place of a
        // space; the character after it is the space or punctuation.
        QCOMPARE(QString(shown).remove(at, 1), text);
        QVERIFY(shown.at(at + 1).isSpace() || shown.at(at + 1).isPunct());
        QVERIFY(QFontMetrics(p.message->font()).horizontalAdvance(shown.left(at)) < p.bar->width());
        QCOMPARE(p.bar->geometry(), QRect(0, 296 - 1 - 48, 587, 48));
        QCOMPARE(p.message->geometry(), QRect(0, 0, 586, 48));
    }

    void doneRemembersAccounts_data()
    {
        QTest::addColumn<QStringList>("accounts");
        QTest::addColumn<int>("select"); // -1: the address is typed
        QTest::addColumn<bool>("tick");
        // In "new, already remembered in another form" the typed address matches the stored
        // "<sip:...>" row, so no row is added and that row stays as it was even with auto ticked.
        // In "remembered, auto ticked" the row "9%1" must stay untouched while the chosen row gets
        // auto and the password; unticking drops a stored password.
        QTest::addColumn<QStringList>("expected"); // "%1" is the address, "%2" its password

        QTest::newRow("new, auto") << QStringList() << -1 << true << QStringList{"%1|1|%2"};
        QTest::newRow("new, no auto") << QStringList() << -1 << false << QStringList{"%1|0|"};
        QTest::newRow("new, already remembered in another form")
            << QStringList{"<sip:%1>|0|"} << -1 << true << QStringList{"<sip:%1>|0|"};
        QTest::newRow("remembered, auto ticked")
            << QStringList{"9%1|1|other", "%1|0|"} << 1 << true << QStringList{"9%1|1|other", "%1|1|%2"};
        QTest::newRow("remembered, auto unticked")
            << QStringList{"%1|1|old"} << 0 << false << QStringList{"%1|0|"};
        QTest::newRow("remembered in brackets")
            << QStringList{"<sip:%1>|0|"} << 0 << true << QStringList{"<sip:%1>|1|%2"};
    }
    void doneRemembersAccounts()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        QFETCH(QStringList, accounts);
        QFETCH(int, select);
        QFETCH(bool, tick);
        QFETCH(QStringList, expected);
        for (QString &row : accounts)
            row = row.arg(account);
        for (QString &row : expected)
            row = row.contains(QLatin1String("%2")) ? row.arg(account, password) : row.arg(account);

        config.Users = accountsFrom(accounts);
        SignInDialog dlg;
        Parts p(dlg);
        if (select >= 0)
            p.user->setCurrentIndex(select);
        else
            p.user->setEditText(account);
        p.password->setText(password);
        p.autoConnect->setChecked(tick);
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        dlg.ConnectButton_pressed();
        // Waits up to 15 seconds for a real sign-in against the test database.
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 15000);

        QCOMPARE(accountRows(), expected);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(config.LastLoggedUser, account);
        QCOMPARE(dispatcherUri, account);
        QCOMPARE(serverHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(attemptThreads(), 0);
    }

    void failedAttemptCanBeRetried()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        SignInDialog dlg;
        Parts p(dlg);
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        p.user->setEditText(account);
        p.password->setText(QStringLiteral("wrong"));
        dlg.ConnectButton_pressed();
        QTRY_VERIFY_WITH_TIMEOUT(p.button->isEnabled(), 15000);

        // The error may have been broken over two lines, so the break is removed before the prefix
        // is checked.
        QVERIFY(QString(p.message->text())
                    .remove(QLatin1Char('\n'))
                    .startsWith(QStringLiteral("Ошибка соединения с БД, ")));
        QCOMPARE(barState(p.bar), Error);
        QVERIFY(!p.passwordError->isHidden());
        QVERIFY(p.userError->isHidden());
        QVERIFY(markedAsError(p.password));
        QCOMPARE(attemptThreads(), 0);
        // The failed attempt leaves no signed-in user behind.
        QVERIFY(config.LoginUser.isEmpty());
        QCOMPARE(accepted.count(), 0);

        p.password->setText(password);
        QTest::mousePress(p.button, Qt::LeftButton);
        // The new press clears the password marks at once, before the attempt's outcome.
        QVERIFY(p.passwordError->isHidden());
        QVERIFY(!markedAsError(p.password));
        QCOMPARE(p.message->text(), Connecting);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 15000);
        // A typed address with auto unticked is remembered without a password.
        QCOMPARE(accountRows(), QStringList{account + QStringLiteral("|0|")});
    }

    void secondPressStartsNothing()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        SignInDialog dlg;
        Parts p(dlg);
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        p.user->setEditText(account);
        p.password->setText(password);
        dlg.ConnectButton_pressed();
        // A press while an attempt runs starts no second thread.
        dlg.ConnectButton_pressed();
        QCOMPARE(attemptThreads(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 15000);
        // Signed in: pressing again starts nothing either.
        dlg.ConnectButton_pressed();
        QCOMPARE(attemptThreads(), 0);
        QTRY_COMPARE(connects.size(), 1);
        // The event socket was asked to connect once, to the test server's port 8021 with the ESL
        // password from the environment.
        QCOMPARE(connects.first(),
                 (QVariantList{QStringLiteral("127.0.0.1"), 8021, TestEnv::value("TEST_ESL_PASSWORD")}));
    }

    void cancelWaitsForAttempt_data()
    {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("Escape") << false;
        QTest::newRow("close button") << true;
    }
    void cancelWaitsForAttempt()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        QFETCH(bool, closeButton);
        // Without an external agent the attempt runs the double's start-up, and its 300 ms delay
        // keeps that start-up running while the dialog is cancelled.
        config.ExternalUA = false;
        agent.initDelayMs = 300;
        SignInDialog dlg;
        Parts p(dlg);
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        QSignalSpy rejected(&dlg, &QDialog::rejected);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        p.user->setEditText(account);
        p.password->setText(password);
        dlg.ConnectButton_pressed();
        // Cancelling happens only once the attempt is inside the agent's start-up.
        QTRY_VERIFY_WITH_TIMEOUT(agent.initEntered.load(), 15000);

        if (closeButton)
            dlg.close();
        else
            QTest::keyClick(&dlg, Qt::Key_Escape);
        // The dialog went only after the thread had ended.
        QVERIFY(agent.initFinished.load());
        QCOMPARE(attemptThreads(), 0);
        QVERIFY(agent.destroyCalls.load() >= 1);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(rejected.count(), 1);

        // The stopped attempt's own Done must not turn the cancel into a sign-in.
        QCoreApplication::processEvents();
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        // A cancelled attempt remembers no account and signs no user in.
        QVERIFY(config.Users.isEmpty());
        QVERIFY(config.LoginUser.isEmpty());
    }
};

QTEST_MAIN(tst_signin)
#include "tst_signin.moc"
