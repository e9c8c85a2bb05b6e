// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's subscriber administration: a subscriber's profile read from its file on the
// server and shown, new subscribers written there, their loud-alarm entries set or removed in the
// server's key-value store, the server's directory reloaded, and the question about the server's
// host key.
//
// Every file operation goes to the SSH worker, which answers each one in the order they were handed
// over; the operations in flight wait in `fileOperations`, so each answer is matched with its own
// operation (its user name, its loud-alarm setting) whatever other answers come between.
#include "MainWindow.h"

#include "EslRequest.h"
#include "Globals.h"
#include "LoudAlarm.h"
#include "MessageBoxes.h"
#include "SubscriberCard.h"
#include "SubscriberEditDialog.h"
#include "SubscriberFile.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QDebug>

#include <algorithm>

namespace {

// Whether a file name can be made for the user name; the dispatcher is told why not.
QString subscriberFileName(const QString &userName)
{
    QString problem;
    const QString name = SubscriberFile::fileName(config.UserFileTemplate, userName, &problem);
    if (!name.isNull())
        return name;
    qWarning().noquote() << "MainAppFrameWindow3: no subscriber file for" << userName << "-" << problem;
    MessageBoxes::warning(QString(), SubscriberFile::fileNameRefusal(config.UserFileTemplate, userName));
    return QString();
}

} // namespace

void MainWindow::startFileOperation(const FileOperation &operation)
{
    fileOperations.append(operation);
    switch (operation.kind) {
    case FileOperation::Load:
        emit LoadFile(operation.fileName);
        break;
    case FileOperation::Save:
        userSavePending = true;
        emit SaveFile(operation.fileName, operation.content);
        break;
    case FileOperation::Erase:
        emit EraseFile(operation.fileName);
        break;
    case FileOperation::None:
        fileOperations.removeLast();
        break;
    }
}

bool MainWindow::saveInFlight() const
{
    return std::any_of(fileOperations.cbegin(), fileOperations.cend(),
                       [](const FileOperation &op) { return op.kind == FileOperation::Save; });
}

MainWindow::FileOperation MainWindow::takeFileOperation(const char *answer)
{
    if (fileOperations.isEmpty()) {
        qWarning("MainAppFrameWindow3::%s(): no file operation is pending", answer);
        return FileOperation();
    }
    const FileOperation operation = fileOperations.takeFirst();
    if (operation.kind == FileOperation::Save)
        userSavePending = saveInFlight();
    return operation;
}

void MainWindow::userInformation(QString uri)
{
    const QString userName = SubscriberFile::userNameOf(uri);
    const QString fileName = subscriberFileName(userName);
    if (fileName.isNull())
        return;
    requestedUserName = userName;
    startFileOperation({FileOperation::Load, fileName, userName, QString(), QString()});
}

void MainWindow::FileLoaded(QString qsFileText)
{
    const FileOperation operation = takeFileOperation("FileLoaded");
    if (operation.kind != FileOperation::Load)
        return;
    const SubscriberFile::Reading reading =
        SubscriberFile::parse(qsFileText, operation.userName, operation.fileName);
    if (!reading.ok()) {
        MessageBoxes::message(reading.error);
        return;
    }
    // A dialog registered earlier stays open but is no longer the window's.
    auto *dialog = new SubscriberCard;
    dialog->login = reading.profile.userId;
    dialog->groups = reading.profile.groups;
    dialog->userType = reading.profile.type;
    dialog->displayName = reading.profile.displayName;
    dialog->password = reading.profile.password;
    dialog->operators = reading.profile.operators;
    dialog->buildUi();
    connect(dialog, &QDialog::finished, this, &MainWindow::UserInfoDlgFinished);
    userInfoDialog = dialog;
    currentProfile = reading.profile;
    alarmSetting = dialog->alarmConfig;
    dialog->show();
}

void MainWindow::UserInfoDlgFinished(int Result)
{
    // Only the registered dialog is forgotten: an earlier one may finish after a later one opened.
    if (sender() && sender() == userInfoDialog.data())
        userInfoDialog = nullptr;
    if (Result != 0)
        qWarning("MainAppFrameWindow3::UserInfoDlgFinished(): result %d, profiles are not edited here",
                 Result);
}

void MainWindow::EditUsersButtonPressed()
{
    if (userInfoDialog || userEditDialog || userSavePending)
        return;
    // Nothing typed is lost to a template that names no file per subscriber.
    if (!SubscriberFile::isUsableTemplate(config.UserFileTemplate)) {
        MessageBoxes::warning(QString(), SubscriberFile::noTemplateText());
        return;
    }
    auto *dialog = new SubscriberEditDialog(userModel);
    dialog->isNew = true;
    dialog->buildUi();
    connect(dialog, &QDialog::finished, this, &MainWindow::UserEditDlgFinished);
    userEditDialog = dialog;
    dialog->show();
}

void MainWindow::UserEditDlgFinished(int Result)
{
    auto *dialog = qobject_cast<SubscriberEditDialog *>(sender());
    const bool registered = dialog && dialog == userEditDialog.data();
    if (Result != 1) {
        if (registered)
            userEditDialog = nullptr;
        return;
    }
    if (!registered)
        return;
    userEditDialog = nullptr;
    const SubscriberProfile profile = dialog->profile();
    const QString fileName = subscriberFileName(profile.userId);
    if (fileName.isNull())
        return;
    currentProfile.userId = profile.userId;
    alarmSetting = dialog->alarmConfig;
    startFileOperation({FileOperation::Save, fileName, profile.userId, SubscriberFile::compose(profile),
                        dialog->alarmConfig});
}

void MainWindow::FileSaved()
{
    const FileOperation operation = takeFileOperation("FileSaved");
    if (operation.kind != FileOperation::Save)
        return;
    qInfo().noquote() << "MainAppFrameWindow3::FileSaved(): subscriber" << operation.userName << "written to"
                      << operation.fileName;
    applyAlarmSetting(operation.userName, operation.alarmSetting);
    reloadXml();
}

void MainWindow::FileDeleted()
{
    const FileOperation operation = takeFileOperation("FileDeleted");
    if (operation.kind != FileOperation::Erase)
        return;
    deleteAlarmEntry(operation.userName);
    reloadXml();
}

void MainWindow::FileLoadSaveError(QString qsWarningMessage)
{
    fileOperationFailed(takeFileOperation("FileLoadSaveError"), qsWarningMessage);
}

void MainWindow::fileOperationFailed(const FileOperation &operation, const QString &message)
{
    // Only the failed operation ends: an open dialog of another one stays the window's.
    qWarning().noquote() << "MainAppFrameWindow3: file operation on" << operation.fileName
                         << "failed:" << message;
    MessageBoxes::message(message);
}

void MainWindow::SSHKeyChanged(QString qsUserToLoad, QString qsFileContent, bool bErase, int iKnownHostState,
                               QString qsFingerprint)
{
    FileOperation operation = takeFileOperation("SSHKeyChanged");
    if (operation.kind == FileOperation::None)
        return;
    if (operation.fileName != qsUserToLoad || operation.content != qsFileContent ||
        (operation.kind == FileOperation::Erase) != bErase)
        qWarning().noquote() << "MainAppFrameWindow3::SSHKeyChanged(): the answer names" << qsUserToLoad
                             << "for the operation on" << operation.fileName;
    if (iKnownHostState == 0 && qsFingerprint.isEmpty()) {
        fileOperationFailed(operation, QStringLiteral("Отсуствует соединение с сервером ") + serverHost);
        return;
    }
    MessageBoxes::Box question;
    question.icon = QMessageBox::Warning;
    question.text = iKnownHostState == 0 || iKnownHostState == 4
                        ? QStringLiteral("Сервер ") + serverHost +
                              QStringLiteral(" отсутствует в списке известных хостов")
                        : QStringLiteral("Ключ сервера изменился");
    if (!qsFingerprint.isEmpty())
        question.informativeText = QStringLiteral("Отпечаток:") + qsFingerprint.toUpper();
    question.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    question.buttonTexts = {{QMessageBox::Yes, QStringLiteral("Подключиться")},
                            {QMessageBox::Cancel, QStringLiteral("Отменить")}};
    question.defaultButton = QMessageBox::Cancel;
    question.escapeButton = QMessageBox::Cancel;
    // The operation waits for the answer; a save keeps the new-subscriber button without effect.
    const bool save = operation.kind == FileOperation::Save;
    userSavePending = userSavePending || save;
    const QMessageBox::StandardButton answer = MessageBoxes::show(question);
    if (answer != QMessageBox::Yes || !sshThread.isRunning()) {
        if (save)
            userSavePending = saveInFlight();
        return;
    }
    // Both reach the worker in this order: the key is recorded before the operation is repeated.
    emit ReregisterSSHKey(qsFingerprint);
    startFileOperation(operation);
}

void MainWindow::applyAlarmSetting(const QString &userId, const QString &setting)
{
    if (setting.isEmpty()) {
        deleteAlarmEntry(userId);
        return;
    }
    const LoudAlarm::Setting alarm = LoudAlarm::decode(setting);
    if (alarm.usable)
        insertAlarmEntry(userId, alarm.address, alarm.slot);
    else
        qWarning().noquote() << "MainAppFrameWindow3: unusable loud-alarm setting for" << userId
                             << "- nothing sent";
}

void MainWindow::insertAlarmEntry(const QString &userId, const QString &address, int slot)
{
    const QString request = LoudAlarm::insertRequest(userId, address, slot);
    if (!request.isNull())
        sendEslRequest(this, request, "reportEslError", LoudAlarm::insertContext(userId));
}

void MainWindow::deleteAlarmEntry(const QString &userId)
{
    const QString request = LoudAlarm::deleteRequest(userId);
    if (!request.isNull())
        sendEslRequest(this, request, "reportEslError", LoudAlarm::deleteContext(userId));
}

void MainWindow::reloadXml()
{
    sendEslRequest(this, LoudAlarm::reloadRequest(), "reportEslError", LoudAlarm::reloadContext());
}

void MainWindow::reportEslError(QString res, QVariant context)
{
    const QString message = LoudAlarm::failureMessage(res, context);
    if (message.isEmpty())
        return;
    qWarning().noquote() << "MainAppFrameWindow3::reportEslError():" << message;
    MessageBoxes::message(message);
}
