// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WindowFixture.h"

#include <QApplication>
#include <QList>
#include <QLineEdit>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class SubscriberEditDialog;
class UserListView;

// Subscriber administration in the real window, shared by the programs that test it: a window over a
// console signed in to the stand-in server, whose network knows the subscribers alice, bob and 100
// and reads its directory from a folder on the test OpenSSH server's disk, where alice's and bob's
// profiles lie; the window's settings name that folder and that server, whose key is known from a
// file of the fixture's own. A program calls setUp() from its initTestCase (after checking that
// the test servers are there), openWindow() from init and closeWindow() from cleanup.
class SubscriberAdminFixture
{
public:
    // What the window does with the server's files is checked here, not the link's time-outs
    // (links/tst_ssh does that): the test server, on a busy machine, may take seconds to open a
    // session or a channel.
    static constexpr long sshTimeoutUsec = 30000000;
    // An operation of the window: connecting, opening a channel and transferring, each up to the above.
    static constexpr int sshOperationMs = 120000;

    // alice's profile as the server keeps it.
    static const QString aliceFile;

    struct NewSubscriber
    {
        QString login;
        QString name = QStringLiteral("Новый абонент");
        int type = 0;
        QString groups;
        QString alarm;
        int slot = 0;
        QString operatorName;
        QString operatorPhone;
    };

    // The visible top-level dialogs of this class.
    template <class Dialog> static QList<Dialog *> openDialogs()
    {
        QList<Dialog *> out;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<Dialog *>(top))
                if (dialog->isVisible())
                    out << dialog;
        return out;
    }
    // The text of the dialog's line edit with this objectName.
    static QString text(QWidget *dialog, const char *name)
    {
        return dialog->findChild<QLineEdit *>(QLatin1String(name))->text();
    }

    // The console signed in, the folder made, the link's time-outs set: once per program.
    void setUp();
    // The profiles and settings of a fresh start, then the window opened.
    void openWindow();
    // The window closed, with the dialogs that were no longer the window's.
    void closeWindow();

    QString knownHosts() const { return keys.filePath(QStringLiteral("known_hosts")); }
    UserListView *tree() const;

    // The requests of the key-value store and of the reload, in the order they reached the server.
    QStringList adminCommands() const;
    // Every reply the window was sent has reached it once a later request is answered.
    bool settled();
    QStringList boxTexts() const;

    // The subscriber's row in the tree, invalid while the tree does not hold it.
    QModelIndex rowOf(const QString &id) const;
    // The tree's menu entry "Информация о пользователе" on the subscriber's row.
    void askForInformation(const QString &id);

    SubscriberEditDialog *openAddDialog();
    static void fill(SubscriberEditDialog *dialog, const NewSubscriber &s);
    static void save(SubscriberEditDialog *dialog);
    bool fileWritten(const QString &login) const;

    // The host-key question as the window asks it.
    static void checkQuestion(const MessageBoxes::Box &box, const QString &text);

    std::unique_ptr<WindowFixture> f;
    QTemporaryDir keys;
    QString folder;
};
