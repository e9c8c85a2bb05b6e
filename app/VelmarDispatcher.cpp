// SPDX-License-Identifier: GPL-3.0-or-later
#include "VelmarDispatcher.h"

#include "ConferenceListModel.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "Logger.h"
#include "Look.h"
#include "MainWindow.h"
#include "NewSignInShortcut.h"
#include "PeriodSignals.h"
#include "RecordListModel.h"
#include "SSHCommands.h"
#include "SSHSFTPLink.h"
#include "SignInDialog.h"
#include "SipAgent.h"
#include "SoundServerClient.h"
#include "TerminationSignals.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QTextCodec>
#include <QThread>

#include <libssh/libssh.h>
#include <mysql.h>
#include <unistd.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define DISPATCHER_LEAK_CHECK
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DISPATCHER_LEAK_CHECK
#endif
#endif
#ifdef DISPATCHER_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

const QString VelmarDispatcher::applicationName = QStringLiteral("Velmar-Didididezu-830");

std::function<QDialog *()> VelmarDispatcher::signInDialogFactory = [] { return new SignInDialog; };

namespace {

// Every period ends the same way, whether the dispatcher signed in again or not.
void endPeriod(QApplication &app, NewSignInShortcut &filter)
{
    mainWindowShown = false;
    VelmarDispatcher::saveGeometry(mainWindow, config);
    config.Save();

    VelmarDispatcher::deletePeriodObjects();

    QThread::msleep(200);
    app.removeEventFilter(&filter);

    sshLink.Disconnect();
    sipUA.destroy();
    mysql_server_end();
    esl->disconnectFromServer();
}

// What a termination signal does, whenever it comes: every modal dialog is cancelled (its event
// loop ends once the signal's own handling returns) and the period's main window is closed.
void endAsClosed()
{
    // Rejecting one dialog may close or delete another.
    QList<QPointer<QDialog>> modal;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible() && dialog->isModal())
            modal << dialog;
    }
    for (const QPointer<QDialog> &dialog : qAsConst(modal)) {
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
    if (mainWindowShown && mainWindow && mainWindow->isVisible())
        mainWindow->close();
}

} // namespace

void VelmarDispatcher::createPeriodObjects()
{
    recordModel = new RecordListModel(nullptr);
    sshWorker = new SSHCommands;
    mainWindow = new MainWindow;
}

void VelmarDispatcher::deletePeriodObjects()
{
    if (mainWindow) {
        mainWindow->detachLog();
        // After Ctrl+Q the loop ended without the window's close handling, which ends its worker thread.
        mainWindow->endWorkerThread();
    }
    delete mainWindow;
    mainWindow = nullptr;
    delete sshWorker;
    sshWorker = nullptr;
    delete recordModel;
    recordModel = nullptr;
}

bool VelmarDispatcher::createLongLivedObjects()
{
    // The models connect themselves to the client when they are made: it comes first.
    esl = new EventSocketClient;
    // What the client tells the operator: its sign-ins, drops and failed attempts, and the commands
    // lost with a connection.
    QObject::connect(esl, &EventSocketClient::operatorNotice, esl,
                     [](const QString &text) { mainLog.warning(text); });
    QObject::connect(esl, &EventSocketClient::operatorInfo, esl,
                     [](const QString &text) { mainLog.info(text); });
    userModel = new UserListModel(QStringLiteral("root"));
    conferenceModel = new ConferenceListModel;
    if (connectModels(esl, userModel, conferenceModel))
        return true;
    qCritical(
        "VelmarDispatcher::createLongLivedObjects(): the event-socket client is not connected to the models");
    return false;
}

void VelmarDispatcher::deleteLongLivedObjects()
{
    delete userModel;
    userModel = nullptr;
    delete conferenceModel;
    conferenceModel = nullptr;
    delete esl;
    esl = nullptr;
}

int VelmarDispatcher::main(int &argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!displayNamed(arguments, QProcessEnvironment::systemEnvironment()))
        return answerWithoutDisplay(argc, argv);

    int code = 0;
    keepOpenGlOut();
    QString soundError;
    if (!SoundServerClient::shareNoMemory(&soundError))
        qWarning().noquote()
            << "VelmarDispatcher::main(): the sound server's client settings were not written:" << soundError;
    {
        QApplication app(argc, argv);
        code = run(app, app.arguments());
    }
    endProcess(code);
}

int VelmarDispatcher::answerWithoutDisplay(int &argc, char **argv)
{
    // Qt's platform without a screen: the parser's help text lists Qt's own options as it does with a
    // display, and nothing is shown.
    qputenv("QT_QPA_PLATFORM", "minimal");
    {
        QApplication app(argc, argv);
        QCoreApplication::setApplicationName(applicationName);
        readCommandLine(app.arguments());
    }
    std::fprintf(stderr,
                 "%s: no display: set DISPLAY or WAYLAND_DISPLAY, or name a Qt platform with -platform or "
                 "QT_QPA_PLATFORM\n",
                 qPrintable(applicationName));
    return 1;
}

bool VelmarDispatcher::displayNamed(const QStringList &arguments, const QProcessEnvironment &environment)
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!environment.value(QString::fromLatin1(name)).isEmpty())
            return true;
    }
    // Qt reads these before the parser sees the command line, each with its value in the next argument.
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        QString option = arguments.at(i);
        if (option.startsWith(QLatin1String("--")))
            option.remove(0, 1);
        if (option == QLatin1String("-platform") || option == QLatin1String("-display"))
            return true;
    }
    return false;
}

void VelmarDispatcher::endOnSignal(int signalNumber)
{
    qInfo("VelmarDispatcher::endOnSignal(): %s: the console ends as when its window is closed",
          TerminationSignals::name(signalNumber));
    endAsClosed();
}

void VelmarDispatcher::endProcess(int code)
{
    // Everything of the console is saved, closed and written by now: the configuration, the links, the
    // windows and the connection to the display. What remains are the libraries' own objects, which
    // the process would destroy on its way out. Qt 5.15's PulseAudio plug-in ends its connection to
    // the sound server there without its main loop's lock while that loop's thread runs on, which
    // aborts the process now and then; the process ends without that teardown.
    //
    // The debug log keeps its debug and info lines back for a moment: they are written out here, as the
    // loggers' destructors would have done.
    qInfo("VelmarDispatcher::endProcess(): exit code %d", code);
    debugLog.flush();
    mainLog.flush();
    std::fflush(nullptr);
#ifdef DISPATCHER_LEAK_CHECK
    // A sanitizer build checks for leaks here, where it would have checked at the normal exit.
    __lsan_do_leak_check();
#endif
    _exit(code);
}

int VelmarDispatcher::run(QApplication &app, const QStringList &arguments)
{
    QCoreApplication::setApplicationName(applicationName);
    readCommandLine(arguments);
    selectLocaleCodec();

    // From here on a shutdown, a logout or a closed terminal ends the program as a close does.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::arrived, &termination, &endOnSignal);

    NewSignInShortcut filter;
    mysql_server_init(0, nullptr, nullptr);
    ssh_init();
    applyLook(app);
    config.Load();

    createLongLivedObjects();

    do {
        mainLog.info(QStringLiteral("Программа запущенна, ") + applicationName);
        mainLog.info(QStringLiteral("Конфигурация загружена"));
        config.ClearConnectionData();
        mainLog.info(QStringLiteral("Начат процесс подключения к FreeSwitch серверу"));

        // A signal that came before the dialog (at the start) ends the program as its cancel would.
        int result = QDialog::Rejected;
        if (TerminationSignals::received()) {
            termination.announce();
        } else {
            QDialog *dialog = signInDialogFactory();
            result = dialog->exec();
            config.MonitorID = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
            config.LoginDialogXPos = dialog->x();
            config.LoginDialogYPos = dialog->y();
            delete dialog;
        }

        if (result == QDialog::Rejected) {
            mainLog.info(QStringLiteral("Выход из программы, подключения к Freeswitch серверу не было"));
            // The dialog has already shut the SIP agent and the SSH link down.
            deleteLongLivedObjects();
            ssh_finalize();
            return 0;
        }

        app.setWindowIcon(QIcon(QStringLiteral(":/Data/blue.ico")));
        config.Save();
        restartRequested = 0;

        createPeriodObjects();
        app.installEventFilter(&filter);
        restoreGeometry(mainWindow, config);
        mainWindowShown = true;
        qInfo("VelmarDispatcher::run(): the main window is shown");
        emit PeriodSignals::instance()->mainWindowShown(mainWindow);

        // A signal taken while the window was being made (during a message box of its own) closes it
        // now; a later one closes it from the event loop.
        if (TerminationSignals::received()) {
            termination.announce();
            endAsClosed();
        }
        if (mainWindow->isVisible())
            app.exec();

        endPeriod(app, filter);
        // After a signal no new sign-in, not even when Alt+Q asked for one.
    } while (restartRequested != 0 && !TerminationSignals::received());

    deleteLongLivedObjects();
    ssh_finalize();
    mainLog.info(QStringLiteral("Выход из программы, было подключение к Freeswitch серверу"));
    return 0;
}

void VelmarDispatcher::keepOpenGlOut()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

bool VelmarDispatcher::readCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(applicationName);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption({QStringLiteral("n"), QStringLiteral("disable-autologin")},
                                        QStringLiteral("Disable autologin")));
    parser.process(arguments);
    disableAutologin = parser.isSet(QStringLiteral("n"));
    return disableAutologin;
}

QTextCodec *VelmarDispatcher::selectLocaleCodec()
{
    const QByteArray lang = qgetenv("LANG");
    const int dot = lang.indexOf('.');
    if (dot >= 0) {
        if (QTextCodec *codec = QTextCodec::codecForName(lang.mid(dot + 1)))
            QTextCodec::setCodecForLocale(codec);
    }
    localeCodec = QTextCodec::codecForLocale();
    return localeCodec;
}

bool VelmarDispatcher::connectModels(EventSocketClient *link, UserListModel *users,
                                     ConferenceListModel *conferences)
{
    bool ok = true;
    ok &= bool(QObject::connect(link, &EventSocketClient::connected, users, &UserListModel::eslConnected,
                                Qt::QueuedConnection));
    ok &= bool(QObject::connect(link, &EventSocketClient::registeredEvent, users,
                                &UserListModel::registeredEvent, Qt::QueuedConnection));
    ok &= bool(QObject::connect(link, &EventSocketClient::presence, users, &UserListModel::presenceEvent,
                                Qt::QueuedConnection));
    // The conference list is asked for only once the subscriber list has arrived.
    ok &= bool(QObject::connect(users, &UserListModel::userListReloaded, conferences,
                                &ConferenceListModel::eslConnected));
    ok &= bool(QObject::connect(link, &EventSocketClient::conferenceEvent, conferences,
                                &ConferenceListModel::conferenceEvent, Qt::QueuedConnection));
    return ok;
}

void VelmarDispatcher::restoreGeometry(QWidget *window, const XMLConfig &settings)
{
    if (settings.WindowState == -1) {
        window->showMaximized();
        return;
    }
    const Qt::WindowStates state(settings.WindowState);
    window->setWindowState(state);
    if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        window->move(settings.MainWindowXPos, settings.MainWindowYPos);
        if (settings.WWindow != 0 && settings.HWindow != 0)
            window->resize(settings.WWindow, settings.HWindow);
    }
    window->show();
}

void VelmarDispatcher::saveGeometry(const QWidget *window, XMLConfig &settings)
{
    settings.MainWindowXPos = window->x();
    settings.MainWindowYPos = window->y();
    settings.WWindow = window->width();
    settings.HWindow = window->height();
    settings.WindowState = int(window->windowState());
}

QString VelmarDispatcher::styleSheet()
{
    QFile file(QStringLiteral(":/Data/console.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical("VelmarDispatcher::styleSheet(): the compiled-in style sheet is missing");
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

void VelmarDispatcher::applyLook(QApplication &app)
{
    Look::useFontSubstitutes();
    // Texts without a font of their own (the tree, the lists, the dialogs' captions) are set in the
    // same family as the rest.
    QFont font = QApplication::font();
    font.setFamily(Look::regularFamily());
    QApplication::setFont(font);
    app.setStyleSheet(styleSheet());
}
