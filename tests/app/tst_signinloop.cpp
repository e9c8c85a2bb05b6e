// SPDX-License-Identifier: GPL-3.0-or-later
// The entry point: command line, locale codec, window geometry, Alt+Q, the sign-in loop and the
// termination signals in each of its states.
#include "EslTestKit.h"
#include "FifoKeyboard.h"
#include "Globals.h"
#include "LogLines.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "NewSignInShortcut.h"
#include "PeriodSignals.h"
#include "TerminationSignals.h"
#include "TestFiles.h"
#include "VelmarDispatcher.h"
#include "XMLConfig.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <linux/input.h>
#include <memory>
#include <utility>

namespace {

const QString startLine1 = QStringLiteral("Программа запущенна, Velmar-Didididezu-830");
const QString startLine2 = QStringLiteral("Конфигурация загружена");
const QString startLine3 = QStringLiteral("Начат процесс подключения к FreeSwitch серверу");
const QString exitNoSignIn = QStringLiteral("Выход из программы, подключения к Freeswitch серверу не было");
const QString exitAfterSignIn = QStringLiteral("Выход из программы, было подключение к Freeswitch серверу");

// Runs action once, when the sign-in loop reports the main window of the current period shown.
void whenMainWindowShown(std::function<void()> action)
{
    auto *once = new QObject;
    QObject::connect(
        PeriodSignals::instance(), &PeriodSignals::mainWindowShown, once,
        [once, action](MainWindow *window) {
            once->deleteLater();
            QObject::disconnect(PeriodSignals::instance(), nullptr, once, nullptr);
            QCOMPARE(window, mainWindow);
            QVERIFY(mainWindowShown);
            action();
        },
        // After the loop's event loop has started, as a dispatcher's first key would be.
        Qt::QueuedConnection);
}

} // namespace

class tst_signinloop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The window's SIP account cannot be added without a started agent: its box is answered here.
        answerBoxes = [this](const MessageBoxes::Box &box) {
            boxes << box.text;
            return QMessageBox::Ok;
        };
    }
    void init()
    {
        MessageBoxes::setTestHandler(answerBoxes);
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
        // Never the real user's configuration.
        config = XMLConfig(dir->filePath(QStringLiteral("VelmarDispatcher.xml")));
        restartRequested = 0;
        disableAutologin = false;
        dialogs.clear();
        QFile log(QStringLiteral("logs/main.log"));
        logStart = log.size();
    }
    void cleanup()
    {
        VelmarDispatcher::signInDialogFactory = [] { return static_cast<QDialog *>(nullptr); };
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("no option") << QStringList{"VelmarDispatcher"} << false;
        QTest::newRow("short name") << QStringList{"VelmarDispatcher", "-n"} << true;
        QTest::newRow("long name") << QStringList{"VelmarDispatcher", "--disable-autologin"} << true;
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, disabled);
        disableAutologin = !disabled;
        QCOMPARE(VelmarDispatcher::readCommandLine(arguments), disabled);
        QCOMPARE(disableAutologin, disabled);
    }

    // Whether Qt can be expected to find a display, from the environment and the command line.
    void displayNamed_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<QStringList>("arguments");   // after the program
        QTest::addColumn<bool>("named");
        QTest::newRow("nothing") << QStringList() << QStringList() << false;
        QTest::newRow("options of ours only") << QStringList() << QStringList{"-n", "--help"} << false;
        QTest::newRow("X display") << QStringList{"DISPLAY=:0"} << QStringList() << true;
        QTest::newRow("X display forwarded over SSH")
            << QStringList{"DISPLAY=localhost:10.0"} << QStringList{"-n"} << true;
        QTest::newRow("DISPLAY empty") << QStringList{"DISPLAY="} << QStringList() << false;
        QTest::newRow("Wayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QStringList() << true;
        QTest::newRow("Qt platform") << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList() << true;
        QTest::newRow("-platform") << QStringList() << QStringList{"-platform", "offscreen", "-n"} << true;
        QTest::newRow("--platform") << QStringList() << QStringList{"--help", "--platform", "vnc"} << true;
        QTest::newRow("-display") << QStringList() << QStringList{"-display", ":1"} << true;
        QTest::newRow("--display") << QStringList() << QStringList{"--display", ":1"} << true;
        QTest::newRow("-platform without its value")
            << QStringList() << QStringList{"-n", "-platform"} << false;
        QTest::newRow("-platform=offscreen (Qt does not read it)")
            << QStringList() << QStringList{"-platform=offscreen"} << false;
        QTest::newRow("other variables")
            << QStringList{"XDG_SESSION_TYPE=tty", "TERM=xterm"} << QStringList() << false;
    }
    void displayNamed()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(bool, named);
        QProcessEnvironment env;
        for (const QString &entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        QCOMPARE(VelmarDispatcher::displayNamed(QStringList{"VelmarDispatcher"} + arguments, env), named);
    }

    // The real program, in a terminal without a display (an administrator's SSH shell) and with one: the
    // standard options answer and end it with 0, an unknown option gives the parser's error, and a start
    // without a display ends with a clear line instead of Qt's abort. Its logs start in the current
    // directory.
    void programAnswersItsCommandLine_data()
    {
        QTest::addColumn<QString>("display"); // QT_QPA_PLATFORM, or empty: none at all
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errorOutput");
        const QString help = QStringLiteral("-n, --disable-autologin  Disable autologin");
        const QString version = QStringLiteral("Velmar-Didididezu-830 \n");
        const QString unknown = QStringLiteral("Velmar-Didididezu-830: Unknown option 'no-such-option'.\n");
        const QString noDisplay = QStringLiteral("Velmar-Didididezu-830: no display: set DISPLAY or "
                                                 "WAYLAND_DISPLAY, or name a Qt platform with -platform or "
                                                 "QT_QPA_PLATFORM\n");
        QTest::newRow("help") << "" << QStringList{"--help"} << 0 << help << "";
        QTest::newRow("-h") << "" << QStringList{"-h"} << 0 << help << "";
        QTest::newRow("help with Qt's options")
            << "" << QStringList{"--help-all"} << 0 << "--platform <platformName[:options]>"
            << "";
        QTest::newRow("version") << "" << QStringList{"--version"} << 0 << version << "";
        QTest::newRow("unknown option") << "" << QStringList{"--no-such-option"} << 1 << "" << unknown;
        QTest::newRow("start") << "" << QStringList() << 1 << "" << noDisplay;
        QTest::newRow("start without autologin") << "" << QStringList{"-n"} << 1 << "" << noDisplay;
        QTest::newRow("display: help") << "offscreen" << QStringList{"--help"} << 0 << help << "";
        QTest::newRow("display: version") << "offscreen" << QStringList{"-v"} << 0 << version << "";
        QTest::newRow("display: unknown option")
            << "offscreen" << QStringList{"--no-such-option"} << 1 << "" << unknown;
        // Qt takes its own options off the command line before the parser reads it.
        QTest::newRow("platform on the command line: help")
            << "" << QStringList{"-platform", "offscreen", "--help"} << 0 << help << "";
    }
    void programAnswersItsCommandLine()
    {
        QFETCH(QString, display);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, errorOutput);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (!display.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir->path());
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../VelmarDispatcher"),
                      arguments);
        QVERIFY(program.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QVERIFY2(program.exitCode() == exitCode, qPrintable(err));
        if (output.isEmpty())
            QVERIFY2(out.isEmpty(), qPrintable(out));
        else
            QVERIFY2(output.endsWith(QLatin1Char('\n')) ? out == output : out.contains(output),
                     qPrintable(out));
        // Standard error carries the log lines besides (time-stamped, each mirrored from a log file).
        static const QRegularExpression logLine(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d .*\\n"),
                                                QRegularExpression::MultilineOption);
        QCOMPARE(QString(err).remove(logLine), errorOutput);
        QVERIFY(QFileInfo(dir->filePath(QStringLiteral("logs"))).isDir());
        QVERIFY(QFileInfo::exists(dir->filePath(QStringLiteral("logs/debug")) +
                                  QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                  QStringLiteral(".log")));
        // Nothing was started: no sign-in.
        QVERIFY(
            !QString::fromUtf8(readTestFile(dir->filePath(QStringLiteral("logs/main.log")))).contains(startLine1));
    }

    void localeCodec_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("codec"); // empty: the platform's own
        QTest::newRow("KOI8-R") << QByteArray("ru_RU.KOI8-R") << QByteArray("KOI8-R");
        QTest::newRow("UTF-8") << QByteArray("ru_RU.UTF-8") << QByteArray("UTF-8");
        QTest::newRow("windows-1251") << QByteArray("ru_RU.CP1251") << QByteArray("windows-1251");
        QTest::newRow("no dot") << QByteArray("C") << QByteArray();
        QTest::newRow("unknown codec") << QByteArray("ru_RU.NO-SUCH-CODEC") << QByteArray();
        QTest::newRow("unset") << QByteArray() << QByteArray();
    }
    void localeCodec()
    {
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, codec);
        const QByteArray saved = qgetenv("LANG");
        QTextCodec::setCodecForLocale(nullptr);
        const QByteArray platform = QTextCodec::codecForLocale()->name();
        if (lang.isNull())
            qunsetenv("LANG");
        else
            qputenv("LANG", lang);
        QTextCodec *chosen = VelmarDispatcher::selectLocaleCodec();
        qputenv("LANG", saved);
        QCOMPARE(chosen, ::localeCodec);
        QCOMPARE(chosen, QTextCodec::codecForLocale());
        const QByteArray name = chosen->name();
        QTextCodec::setCodecForLocale(nullptr);
        QCOMPARE(name, codec.isEmpty() ? platform : codec);
    }

    void geometryRestore_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<int>("expectedState");
        QTest::addColumn<QPoint>("expectedPos"); // (-1,-1): not moved there
        QTest::addColumn<QSize>("expectedSize"); // empty: not resized to the saved size
        QTest::newRow("never saved: maximised")
            << -1 << QRect(30, 40, 1500, 900) << int(Qt::WindowMaximized) << QPoint(-1, -1) << QSize();
        QTest::newRow("maximised: neither moved nor resized")
            << int(Qt::WindowMaximized) << QRect(30, 40, 1500, 900) << int(Qt::WindowMaximized)
            << QPoint(-1, -1) << QSize();
        QTest::newRow("full screen") << int(Qt::WindowFullScreen) << QRect(30, 40, 1500, 900)
                                     << int(Qt::WindowFullScreen) << QPoint(-1, -1) << QSize();
        QTest::newRow("normal without size: only moved")
            << 0 << QRect(30, 40, 0, 0) << 0 << QPoint(30, 40) << QSize();
        QTest::newRow("normal with height only: only moved")
            << 0 << QRect(30, 40, 0, 900) << 0 << QPoint(30, 40) << QSize();
        QTest::newRow("normal: moved and resized")
            << 0 << QRect(30, 40, 1500, 900) << 0 << QPoint(30, 40) << QSize(1500, 900);
    }
    void geometryRestore()
    {
        QFETCH(int, state);
        QFETCH(QRect, saved);
        QFETCH(int, expectedState);
        QFETCH(QPoint, expectedPos);
        QFETCH(QSize, expectedSize);
        XMLConfig settings(dir->filePath(QStringLiteral("g.xml")));
        settings.WindowState = state;
        settings.MainWindowXPos = saved.x();
        settings.MainWindowYPos = saved.y();
        settings.WWindow = saved.width();
        settings.HWindow = saved.height();

        MainWindow window;
        VelmarDispatcher::restoreGeometry(&window, settings);
        QVERIFY(window.isVisible());
        QCOMPARE(int(window.windowState() & ~Qt::WindowActive), expectedState);
        if (expectedPos != QPoint(-1, -1))
            QCOMPARE(window.pos(), expectedPos);
        else
            QVERIFY(window.pos() != saved.topLeft());
        if (expectedSize.isValid())
            QCOMPARE(window.size(), expectedSize);
        else
            QVERIFY(window.size() != QSize(1500, 900));

        // What is saved restores the same window.
        XMLConfig again(dir->filePath(QStringLiteral("g.xml")));
        VelmarDispatcher::saveGeometry(&window, again);
        QCOMPARE(again.WindowState & ~int(Qt::WindowActive), expectedState);
        QCOMPARE(again.MainWindowXPos, window.x());
        QCOMPARE(again.MainWindowYPos, window.y());
        QCOMPARE(again.WWindow, window.width());
        QCOMPARE(again.HWindow, window.height());
    }

    // Only Alt+Q, while the main window is shown, asks for a new sign-in.
    void altQ_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("consumed");
        QTest::newRow("Alt+Q") << int(Qt::Key_Q) << int(Qt::AltModifier) << true << true;
        QTest::newRow("Alt+Shift+Q") << int(Qt::Key_Q) << int(Qt::AltModifier | Qt::ShiftModifier) << true
                                     << false;
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << true << false;
        QTest::newRow("Q") << int(Qt::Key_Q) << int(Qt::NoModifier) << true << false;
        QTest::newRow("Alt+W") << int(Qt::Key_W) << int(Qt::AltModifier) << true << false;
        QTest::newRow("Alt+Q without a shown window")
            << int(Qt::Key_Q) << int(Qt::AltModifier) << false << false;
    }
    void altQ()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, shown);
        QFETCH(bool, consumed);
        MainWindow window;
        window.show();
        mainWindow = &window;
        mainWindowShown = shown;
        NewSignInShortcut filter;
        qApp->installEventFilter(&filter);
        QTest::keyClick(&window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The window's own Ctrl+Q asks the application to quit: let an event loop take that request,
        // as the loop of a real period would, so that it does not end the next test's dialog.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        qApp->removeEventFilter(&filter);
        mainWindow = nullptr;
        mainWindowShown = false;
        QCOMPARE(restartRequested, consumed ? 1 : 0);
        QCOMPARE(window.isVisible(), !consumed);

        // A release or another event type is never taken.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::AltModifier);
        mainWindowShown = true;
        QVERIFY(!filter.eventFilter(&window, &release));
        mainWindowShown = false;
    }

    // The program under the offscreen platform with -n: the dialog is cancelled, exit code 0, four lines.
    void rejectedSignInEndsTheProgram()
    {
        useDialogs({QDialog::Rejected});
        QApplication *app = qApp;
        QCOMPARE(VelmarDispatcher::run(*app, {QStringLiteral("VelmarDispatcher"), QStringLiteral("-n")}), 0);
        QVERIFY(disableAutologin);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(newMainLogTexts(), (QStringList{startLine1, startLine2, startLine3, exitNoSignIn}));
        QVERIFY(!esl && !userModel && !conferenceModel && !mainWindow);
        // Nothing saved on this path.
        QVERIFY(!QFileInfo::exists(config.filePath()));
    }

    // Alt+Q ends the period and shows the dialog again; cancelling it then ends the program.
    void altQStartsANewSignIn()
    {
        useDialogs({QDialog::Accepted, QDialog::Rejected});
        config.ClearConnectionData();
        config.LoginUser = QStringLiteral("stale");
        whenMainWindowShown([] {
            QVERIFY(mainWindow->isMaximized()); // no geometry saved yet
            QVERIFY(recordModel && sshWorker);
            QCOMPARE(restartRequested, 0);
            QTest::keyClick(mainWindow, Qt::Key_Q, Qt::AltModifier);
        });
        QCOMPARE(VelmarDispatcher::run(*qApp, {QStringLiteral("VelmarDispatcher")}), 0);
        QCOMPARE(dialogs.size(), 2);
        QCOMPARE(restartRequested, 1);
        QCOMPARE(newMainLogTexts(), (QStringList{startLine1, startLine2, startLine3, startLine1, startLine2,
                                                 startLine3, exitNoSignIn}));
        QVERIFY(config.LoginUser.isEmpty());
        QVERIFY(!mainWindow && !sshWorker && !recordModel && !esl && !userModel && !conferenceModel);
        QVERIFY(!mainWindowShown);

        // The period's end saved the window geometry.
        XMLConfig saved(config.filePath());
        QVERIFY(saved.Load());
        QVERIFY(saved.WindowState & Qt::WindowMaximized);
        QCOMPARE(saved.MonitorID, 0);
    }

    // Closing the window (or quitting the loop, Ctrl+Q) ends the program after one period.
    void periodEndsTheProgram_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("window closed") << true;
        QTest::newRow("event loop quit") << false;
    }
    void periodEndsTheProgram()
    {
        QFETCH(bool, closeWindow);
        useDialogs({QDialog::Accepted});
        configureNormalWindow();
        whenMainWindowShown([closeWindow] {
            QCOMPARE(mainWindow->pos(), configured.topLeft());
            mainWindow->resize(1500, 900);
            if (closeWindow)
                mainWindow->close();
            else
                QCoreApplication::quit();
        });
        QCOMPARE(VelmarDispatcher::run(*qApp, {QStringLiteral("VelmarDispatcher")}), 0);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(newMainLogTexts(), (QStringList{startLine1, startLine2, startLine3, exitAfterSignIn}));
        QVERIFY(!mainWindow && !esl);
        XMLConfig saved(config.filePath());
        QVERIFY(saved.Load());
        QCOMPARE(QRect(saved.MainWindowXPos, saved.MainWindowYPos, saved.WWindow, saved.HWindow),
                 QRect(configured.topLeft(), QSize(1500, 900)));
        QCOMPARE(saved.WindowState, 0);
    }

    // The real program under the offscreen platform with -n: Escape on a keyboard (a FIFO read by Qt's
    // evdev keyboard input) cancels the sign-in dialog; exit code 0 and the four lines in logs/main.log.
    void programEndsWhenSignInIsCancelled()
    {
        FifoKeyboard keyboard;
        QVERIFY(keyboard.isOpen());

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), keyboard.environmentValue());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir->filePath(QStringLiteral("config")));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir->path());
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../VelmarDispatcher"),
                      {QStringLiteral("-n")});
        QVERIFY(program.waitForStarted());
        // Pressed until the dialog is up to take it; the program then ends.
        QTRY_VERIFY_WITH_TIMEOUT((keyboard.press(KEY_ESC), program.state() == QProcess::NotRunning), 60000);

        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        logStart = 0;
        QDir::setCurrent(dir->path());
        const QStringList lines = newMainLogTexts();
        QDir::setCurrent(startDir);
        QCOMPARE(lines, (QStringList{startLine1, startLine2, startLine3, exitNoSignIn}));
        QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("config/VelmarDispatcher.xml"))));
    }

    // A termination signal ends the program as closing its window does, in whatever state the loop is:
    // modal dialogs cancelled (their event loops end), the window closed, the geometry it has then
    // saved, the exit line of the state, exit code 0, and never a new sign-in. Sign-in wrote the
    // configured geometry; the dispatcher has moved and resized the window since (except while it is
    // being made), so only the period's own save can leave what the file holds at the end.
    void signalEndsTheProgram_data()
    {
        QTest::addColumn<int>("when");
        QTest::addColumn<QRect>("saved"); // null: nothing saved
        QTest::newRow("sign-in dialog shown") << int(OnSignInDialog) << QRect();
        QTest::newRow("main window shown") << int(OnMainWindow) << movedTo;
        QTest::newRow("message box over the main window") << int(OnMessageBox) << movedTo;
        QTest::newRow("main window being made") << int(WhileWindowIsMade) << configured;
        QTest::newRow("between periods, after Alt+Q") << int(AfterAltQ) << movedTo;
    }
    void signalEndsTheProgram()
    {
        QFETCH(int, when);
        QFETCH(QRect, saved);
        const bool signedIn = !saved.isNull();
        configureNormalWindow();
        int answer = -1;
        if (when == OnSignInDialog) {
            VelmarDispatcher::signInDialogFactory = [this] {
                auto *dialog = new QDialog;
                dialogs << -1;
                QTimer::singleShot(0, dialog, [] { std::raise(SIGTERM); });
                return dialog;
            };
        } else {
            useDialogs({QDialog::Accepted, QDialog::Accepted});
        }
        if (when == WhileWindowIsMade) {
            // The window's own box while it is being made (its SIP account), a real one with its own
            // event loop: the signal comes and is taken inside it, before the main loop runs.
            MessageBoxes::setTestHandler([this, raised = false](const MessageBoxes::Box &box) mutable {
                if (std::exchange(raised, true))
                    return answerBoxes(box);
                const MessageBoxes::Handler handler = MessageBoxes::setTestHandler({});
                QTimer::singleShot(0, [] { std::raise(SIGTERM); });
                const QMessageBox::StandardButton pressed = MessageBoxes::show(box);
                MessageBoxes::setTestHandler(handler);
                return pressed;
            });
        } else if (when == OnMainWindow) {
            whenMainWindowShown([] {
                moveWindow();
                std::raise(SIGTERM);
            });
        } else if (when == AfterAltQ) {
            whenMainWindowShown([] {
                moveWindow();
                QTest::keyClick(mainWindow, Qt::Key_Q, Qt::AltModifier);
                std::raise(SIGTERM);
            });
        } else if (when == OnMessageBox) {
            whenMainWindowShown([&answer] {
                moveWindow();
                MessageBoxes::setTestHandler({});
                QTimer::singleShot(0, [] { std::raise(SIGTERM); });
                answer = MessageBoxes::question(QStringLiteral("Вопрос"), QStringLiteral("Да или нет?"));
            });
        }
        // A program the signal did not end is ended here, so that the row fails instead of hanging.
        QObject watchdog;
        bool forced = false;
        QTimer::singleShot(60000, &watchdog, [&forced] {
            forced = true;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QDialog *>(window))
                    dialog->reject();
            }
            if (mainWindow)
                mainWindow->close();
        });

        QCOMPARE(VelmarDispatcher::run(*qApp, {QStringLiteral("VelmarDispatcher")}), 0);
        QVERIFY2(!forced, "the program went on after the signal");
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(newMainLogTexts(), (QStringList{startLine1, startLine2, startLine3,
                                                 signedIn ? exitAfterSignIn : exitNoSignIn}));
        QVERIFY(!mainWindow && !esl && !mainWindowShown);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        if (when == OnMessageBox)
            QCOMPARE(answer, int(QMessageBox::NoButton));
        // The period's end saved the window's geometry; a cancelled sign-in saves nothing.
        XMLConfig file(config.filePath());
        QCOMPARE(file.Load(), signedIn);
        if (signedIn) {
            QCOMPARE(QRect(file.MainWindowXPos, file.MainWindowYPos, file.WWindow, file.HWindow), saved);
            QCOMPARE(file.WindowState & ~int(Qt::WindowActive), 0);
        }
    }

    // A signal the program was started ignoring (nohup ignores SIGHUP) stays ignored, and after the
    // loop each signal has the disposition it had before.
    void ignoredSignalStaysIgnored()
    {
        struct sigaction ignore = {}, before = {}, after = {};
        ignore.sa_handler = SIG_IGN;
        QCOMPARE(sigaction(SIGHUP, &ignore, &before), 0);
        struct sigaction termBefore = {}, termAfter = {};
        QCOMPARE(sigaction(SIGTERM, nullptr, &termBefore), 0);
        VelmarDispatcher::signInDialogFactory = [this] {
            auto *dialog = new QDialog;
            dialogs << QDialog::Rejected;
            QTimer::singleShot(0, dialog, [dialog] {
                // Delivered before raise() returns: a handler would have noted it by now.
                std::raise(SIGHUP);
                QVERIFY(!TerminationSignals::received());
                dialog->reject();
            });
            return dialog;
        };
        QCOMPARE(VelmarDispatcher::run(*qApp, {QStringLiteral("VelmarDispatcher")}), 0);
        QCOMPARE(sigaction(SIGHUP, &before, &after), 0);
        QCOMPARE(sigaction(SIGTERM, nullptr, &termAfter), 0);
        QVERIFY(after.sa_handler == SIG_IGN);
        QVERIFY(termAfter.sa_handler == termBefore.sa_handler);
        QCOMPARE(newMainLogTexts(), (QStringList{startLine1, startLine2, startLine3, exitNoSignIn}));
    }

    // The images the style sheet and the window icon name are compiled in.
    void resourcesAreCompiledIn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("window icon") << ":/Data/blue.ico";
        QTest::newRow("group open") << ":/Data/ArrowGroupOpen.png";
        QTest::newRow("group close") << ":/Data/ArrowGroupClose.png";
    }
    void resourcesAreCompiledIn()
    {
        QFETCH(QString, name);
        QVERIFY(!QImage(name).isNull());
        if (!name.endsWith(QLatin1String(".ico")))
            QVERIFY(VelmarDispatcher::styleSheet().contains(QStringLiteral("url(%1)").arg(name)));
        else
            QVERIFY(!QIcon(name).availableSizes().isEmpty());
    }

    // The style sheet parses, and every image it names is compiled in.
    void styleSheetIsWhole()
    {
        const QString sheet = VelmarDispatcher::styleSheet();
        QVERIFY(sheet.contains(QLatin1String("QTreeView")));
        static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
        int images = 0;
        for (auto it = url.globalMatch(sheet); it.hasNext(); ++images) {
            const QString name = it.next().captured(1);
            QVERIFY2(!QImage(name).isNull(), qPrintable(name));
        }
        QVERIFY(images > 0);

        LogCapture log;
        QWidget widget;
        widget.setStyleSheet(sheet);
        widget.ensurePolished();
        for (const QString &line : qAsConst(log.lines))
            QVERIFY2(!line.contains(QLatin1String("parse")), qPrintable(line));
    }

private:
    // The geometry of a normal window in the configuration, and where the dispatcher then puts it.
    static constexpr QRect configured = QRect(20, 30, 1400, 800);
    static constexpr QRect movedTo = QRect(60, 70, 1200, 700);
    static void configureNormalWindow()
    {
        config.WindowState = 0;
        config.MainWindowXPos = configured.x();
        config.MainWindowYPos = configured.y();
        config.WWindow = configured.width();
        config.HWindow = configured.height();
    }
    static void moveWindow()
    {
        mainWindow->move(movedTo.topLeft());
        mainWindow->resize(movedTo.size());
    }

    enum SignalMoment
    {
        OnSignInDialog,
        OnMainWindow,
        OnMessageBox,
        WhileWindowIsMade,
        AfterAltQ
    };

    // Each sign-in dialog is answered in turn with the next of results.
    void useDialogs(const QList<int> &results)
    {
        VelmarDispatcher::signInDialogFactory = [this, results] {
            auto *dialog = new QDialog;
            const int result = results.value(dialogs.size(), QDialog::Rejected);
            dialogs << result;
            QTimer::singleShot(0, dialog, [dialog, result] { dialog->done(result); });
            return dialog;
        };
    }

    // The texts of the lines added to the process's main log since the test began.
    QStringList newMainLogTexts() const
    {
        QStringList texts;
        const QRegularExpression info(
            QStringLiteral(R"(^\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d{3} \[INFO   \] (.*)$)"));
        for (const QString &line : logLines(QStringLiteral("logs/main.log"), logStart)) {
            const QRegularExpressionMatch match = info.match(line);
            texts << (match.hasMatch() ? match.captured(1) : QStringLiteral("unexpected: ") + line);
        }
        return texts;
    }

    const QString startDir = QDir::currentPath();
    const std::function<QDialog *()> defaultFactory = VelmarDispatcher::signInDialogFactory;
    std::unique_ptr<QTemporaryDir> dir;
    QList<int> dialogs;
    QStringList boxes;
    MessageBoxes::Handler answerBoxes;
    qint64 logStart = 0;
};

QTEST_MAIN(tst_signinloop)
#include "tst_signinloop.moc"
