// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FreeSwitchNetwork.h"
#include "FreeSwitchStandIn.h"
#include "MessageBoxes.h"
#include "SignedInConsole.h"

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

class MainWindow;
class QAbstractItemView;
class QAction;

// The real main window of a sign-in period over a console signed in to the stand-in server: the
// event-socket client and its models (SignedInConsole), the network behind the server on 127.0.0.1
// (FreeSwitchNetwork), and the message boxes answered and recorded instead of shown. The settings
// start from their defaults in a file of the fixture's own, with an external SIP agent (no account
// is added; set config.ExternalUA to false before openWindow to have the window add it) and the
// alarm on the test environment's null sound device.
class WindowFixture
{
public:
    explicit WindowFixture(const QString &dispatcherId = QStringLiteral("100"));
    ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // Signs the console in (again, after a sign-out) and waits until the subscriber list and then the
    // conference list have been loaded.
    bool signIn();
    // Ends the event-socket connection, as the end of a sign-in period does.
    void signOut();

    // A sign-in period's window, made (with the record model and the SSH worker) and shown as the
    // entry point does it.
    MainWindow *openWindow();
    // Ends the period as the entry point does: the window closed, then it, the SSH worker and the
    // record model deleted.
    void closeWindow();

    // The window's widget (or action, timer...) with this objectName.
    template <class T = QWidget> T *find(const QString &objectName) const
    {
        QObject *root = windowObject();
        return root ? root->findChild<T *>(objectName) : nullptr;
    }
    // The toolbar action with this text; trigger() clicks its tool button as the dispatcher does.
    QAction *action(const QString &text) const;
    void trigger(const QString &text);
    // Presses and releases the push button with this objectName.
    void press(const QString &objectName);
    // Types text of any script into a widget, one key event per character, as the dispatcher does.
    static void typeText(QWidget *widget, const QString &text);
    // Clicks a row at its rectangle's centre, or at `at` within the rectangle.
    static void clickRow(QAbstractItemView *view, const QModelIndex &index,
                         Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {},
                         QPoint at = QPoint(-1, -1));

    QTemporaryDir dir;

private:
    bool settingsReset;

public:
    FreeSwitchStandIn server;
    FreeSwitchNetwork network;
    SignedInConsole console;
    MainWindow *window = nullptr;
    // Every message box shown, in order; each is answered with `answer`.
    QList<MessageBoxes::Box> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Ok;

private:
    QObject *windowObject() const;

    MessageBoxes::Handler previousHandler;
};
