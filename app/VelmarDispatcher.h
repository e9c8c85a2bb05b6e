// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

class QApplication;
class QDialog;
class QTextCodec;
class QWidget;
class XMLConfig;
class EventSocketClient;
class UserListModel;
class ConferenceListModel;

// The entry point of the console: start-up, the sign-in loop and the end of the process.
class VelmarDispatcher
{
public:
    static const QString applicationName;

    // Creates the sign-in dialog of a period (run modally by the loop). Tests replace it.
    static std::function<QDialog *()> signInDialogFactory;

    // The whole process: the application object, then run(), then endProcess() with its exit code.
    // Without a display only the command line is answered (answerWithoutDisplay).
    static int main(int &argc, char **argv);
    // Everything after the application object exists; returns the exit code. SIGTERM, SIGINT and
    // SIGHUP end it as closing the window does (endOnSignal).
    static int run(QApplication &app, const QStringList &arguments);
    // Ends the process with the exit code once run() has saved, closed and logged everything and the
    // application object is gone, without the libraries' teardown at exit (the logs are flushed first).
    [[noreturn]] static void endProcess(int code);

    // The console draws nothing with OpenGL: keeps Qt's xcb platform from loading its OpenGL
    // integration, which maps the system's OpenGL driver (without a graphics driver, a software
    // renderer and LLVM, some 40 MB). Call before the application object exists; a choice made in the
    // environment (QT_XCB_GL_INTEGRATION) stays.
    static void keepOpenGlOut();
    // Reads the command line into disableAutologin (help and version end the process).
    static bool readCommandLine(const QStringList &arguments);
    // Whether Qt can be expected to find a display for the window: DISPLAY, WAYLAND_DISPLAY or
    // QT_QPA_PLATFORM set, or a platform or display named on the command line (-platform, -display;
    // Qt takes them with two dashes as well). arguments[0] is the program.
    static bool displayNamed(const QStringList &arguments, const QProcessEnvironment &environment);
    // The command line without a display (an administrator's SSH shell): read on Qt's platform without
    // a screen, so that help, version and the parser's errors end the process as they do with one;
    // any other command line gives one line on standard error and the exit code 1.
    static int answerWithoutDisplay(int &argc, char **argv);
    // A termination signal ends the program as closing its window does: every modal dialog is
    // cancelled (the sign-in dialog, a message box over the main window: their event loops end), and
    // the period's main window is closed. The sign-in loop starts no further period after it.
    static void endOnSignal(int signalNumber);
    // Makes the codec named in LANG after its first '.' the locale codec when it exists.
    static QTextCodec *selectLocaleCodec();
    // The application's style sheet (Data/console.qss).
    static QString styleSheet();
    // The console's look: its fonts mapped to packaged ones, the application font and style sheet.
    static void applyLook(QApplication &app);
    // Connects the event-socket client to the two long-lived models; false when a link failed.
    static bool connectModels(EventSocketClient *link, UserListModel *users,
                              ConferenceListModel *conferences);
    // Makes esl, userModel and conferenceModel and connects them; false when a link failed.
    static bool createLongLivedObjects();
    // Deletes them in the entry point's order: the models, then the client.
    static void deleteLongLivedObjects();

    // The objects of one sign-in period, made after a successful sign-in in this order: the record
    // model, the SSH worker and the main window.
    static void createPeriodObjects();
    // Detaches the window's log view, ends its worker thread when the window was not closed, and
    // deletes the window, the SSH worker and the record model in this order.
    static void deletePeriodObjects();

    static void restoreGeometry(QWidget *window, const XMLConfig &settings);
    static void saveGeometry(const QWidget *window, XMLConfig &settings);
};
