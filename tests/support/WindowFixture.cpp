// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"

#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "MainWindow.h"
#include "SSHSFTPLink.h"
#include "UserListModel.h"
#include "VelmarDispatcher.h"
#include "XMLConfig.h"

#include <QAbstractItemView>
#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

namespace {

// Fresh settings in the fixture's own file, before the console sets the addresses of its sign-in.
bool resetSettings(const QTemporaryDir &dir)
{
    // The global settings are replaced by defaults that are stored in the fixture's temporary
    // directory, so whatever the console saves lands there.
    config = XMLConfig(dir.filePath(QStringLiteral("VelmarDispatcher.xml")));
    config.ExternalUA = true;
    // The alarm plays into the test environment's ALSA null device (tests/alsa-null.conf), never into
    // the sound server's sinks that the SIP tests record.
    config.SystemSoundDeviceName = QStringLiteral("testsink");
    // This runs from the initializer list. Because the members are declared in the order dir,
    // settingsReset, server, network, console, the directory exists first and the console is built
    // on the fresh settings.
    return dir.isValid();
}

} // namespace

WindowFixture::WindowFixture(const QString &dispatcherId)
    : settingsReset(resetSettings(dir)), network(&server, QStringLiteral("127.0.0.1")), console(dispatcherId)
{
    // The sign-in addresses are set after the console is built, pointing it at loopback as
    // dispatcherId.
    config.LoginUri = dispatcherUri;
    config.LoginUser = dispatcherId;
    config.LoginHost = QStringLiteral("127.0.0.1");
    config.LoginPassword = QStringLiteral("secret");
    server.listen();
    // Each box is recorded and answered with `answer` as it stands when the box appears, so a test
    // may change `answer` between boxes. The handler that was there before is kept for the
    // destructor.
    previousHandler = MessageBoxes::setTestHandler([this](const MessageBoxes::Box &box) {
        boxes << box;
        return answer;
    });
}

WindowFixture::~WindowFixture()
{
    // The window is closed while this fixture's handler is still installed, so boxes raised on
    // closing are recorded too.
    closeWindow();
    MessageBoxes::setTestHandler(previousHandler);
}

bool WindowFixture::signIn()
{
    // The spy is made before the sign-in so that a reload emitted during it is counted.
    QSignalSpy reloaded(console.users, &UserListModel::userListReloaded);
    // Conference list requests from an earlier sign-in are counted first: with one already
    // received, the wait below needs a second.
    const int listsAsked = [this] {
        int n = 0;
        for (const QByteArray &command : server.receivedCommands())
            n += command.startsWith("api conference xml_list");
        return n;
    }();
    console.signIn(server);
    // The conference list is asked for once the subscriber list is in; its reply is the last one.
    return waitUntil(
        [&] {
            int n = 0;
            for (const QByteArray &command : server.receivedCommands())
                n += command.startsWith("api conference xml_list");
            return !reloaded.isEmpty() && n > listsAsked;
        },
        30000);
}

void WindowFixture::signOut()
{
    console.link->disconnectFromServer();
}

MainWindow *WindowFixture::openWindow()
{
    // Only one period exists at a time: any window still open is ended first.
    closeWindow();
    VelmarDispatcher::createPeriodObjects();
    // The window is the global one that createPeriodObjects made.
    window = mainWindow;
    window->show();
    return window;
}

void WindowFixture::closeWindow()
{
    if (!window)
        return;
    window->close();
    VelmarDispatcher::deletePeriodObjects();
    // Clearing the pointer makes a second call return at once.
    window = nullptr;
    sshLink.Disconnect();
}

QObject *WindowFixture::windowObject() const
{
    return window;
}

QAction *WindowFixture::action(const QString &text) const
{
    if (!window)
        return nullptr;
    // The first action whose text matches exactly.
    for (QAction *a : window->findChildren<QAction *>())
        if (a->text() == text)
            return a;
    return nullptr;
}

void WindowFixture::trigger(const QString &text)
{
    QAction *a = action(text);
    if (!a)
        return;
    auto *toolBar = window->findChild<QToolBar *>(QStringLiteral("toolBar"));
    // A toolbar button is clicked so that its own handling runs; an action without a button is
    // triggered directly, and an unknown text does nothing.
    if (QWidget *button = toolBar ? toolBar->widgetForAction(a) : nullptr)
        QTest::mouseClick(button, Qt::LeftButton);
    else
        a->trigger();
}

void WindowFixture::press(const QString &objectName)
{
    if (auto *button = find<QPushButton>(objectName))
        QTest::mouseClick(button, Qt::LeftButton);
}

void WindowFixture::typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void WindowFixture::clickRow(QAbstractItemView *view, const QModelIndex &index, Qt::MouseButton button,
                             Qt::KeyboardModifiers modifiers, QPoint at)
{
    view->scrollTo(index);
    const QRect rect = view->visualRect(index);
    // (-1, -1) stands for the centre. Otherwise `at` is offset from the top-left: (5, 2) on a row
    // at (0, 40) clicks (5, 42). scrollTo first keeps the rectangle inside the viewport.
    QTest::mouseClick(view->viewport(), button, modifiers,
                      at == QPoint(-1, -1) ? rect.center() : rect.topLeft() + at);
}
