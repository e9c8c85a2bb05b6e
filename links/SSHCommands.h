// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// Loads, saves and erases server files through sshLink on the main window's SSH thread. Connects on
// demand as "freeswitch" with the event-socket password, retries a load or a save once after a broken
// connection, and ends every request with exactly one signal (ReregisterSSHKey with none).
class SSHCommands : public QObject
{
    Q_OBJECT
public:
    explicit SSHCommands(QObject *parent = nullptr);
    void init() {}

public slots:
    void LoadFile(QString qsFileName);
    void SaveFile(QString qsFileName, QString qsFileContent);
    void EraseFile(QString qsFileName);
    // Records the server key whose fingerprint the dispatcher approved (as SSHKeyChanged gave it), then
    // logs in. A server that now shows another key gets nothing recorded.
    void ReregisterSSHKey(QString qsFingerprint);

signals:
    void FileLoaded(QString qsFileText);
    void FileSaved();
    void FileDeleted();
    void FileLoadSaveError(QString qsWarningMessage);
    // The server key is unknown or changed; the first arguments describe the request to repeat once
    // the dispatcher has accepted it (a load, a save with its content, or an erase), the last two the
    // attempt that raised the question: the link's known-host state and the key's MD5 fingerprint
    // (lower-case hex pairs joined by ':', empty when no key was seen). The window asks with these,
    // never with the link's state, which the next request on this thread changes.
    void SSHKeyChanged(QString qsUserToLoad, QString qsFileContent, bool bErase, int iKnownHostState,
                       QString qsFingerprint);

private:
    // False, with the key question or the connection message emitted, when the link cannot connect.
    bool connectOnDemand(const QString &file, const QString &content, bool erase, bool unknownKeyToo);
    QString connectionMessage() const;
    QString failureMessage(const char *heading) const;
    bool connectionBroke() const;
};
