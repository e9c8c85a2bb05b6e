// SPDX-License-Identifier: GPL-3.0-or-later
#include "SSHCommands.h"

#include "Globals.h"
#include "SSHSFTPLink.h"
#include "XMLConfig.h"

#include <QDebug>
#include <QTextCodec>

namespace {

const char *const SshUser = "freeswitch";

} // namespace

SSHCommands::SSHCommands(QObject *parent) : QObject(parent) {}

bool SSHCommands::connectOnDemand(const QString &file, const QString &content, bool erase, bool unknownKeyToo)
{
    // Connect is called with false as its fourth argument, so no new key is accepted here; a key
    // gets recorded only through ReregisterSSHKey.
    if (sshLink.isConnected() ||
        sshLink.Connect(config.LoginHost.toUtf8(), SshUser, config.EslPassword.toUtf8(), false))
        return true;
    // A changed key is always the dispatcher's question; an unknown server (or a missing known-hosts
    // file) only where the caller says so.
    const int state = sshLink.knownHostState;
    // The link's states are 2 for a changed key, 0 for an unknown server and 4 for no known-hosts
    // file. States 3 and -1 always give the connection message instead.
    if (state == 2 || (unknownKeyToo && (state == 0 || state == 4)))
        emit SSHKeyChanged(file, content, erase, state, QString::fromLatin1(sshLink.fingerprint));
    else
        emit FileLoadSaveError(connectionMessage());
    return false;
}

QString SSHCommands::connectionMessage() const
{
    // Connect sets -1 before ssh_connect, and libssh's error code is also -1, so both a failed
    // connect and an attempt that never reached the server land here.
    if (sshLink.connectResult == -1)
        return QStringLiteral("Нет связи с SSH сервером");
    // libssh's SSH_AUTH_DENIED and SSH_AUTH_PARTIAL are 1 and 2; SSH_AUTH_ERROR is -1.
    if (sshLink.authResult == 1 || sshLink.authResult == 2)
        return QStringLiteral("Доступ запрещён, пароль или имя пользователя неверны");
    if (sshLink.authResult == -1)
        return QStringLiteral("Ошибка сервера SSH");
    return QStringLiteral("Нет связи с SSH сервером");
}

QString SSHCommands::failureMessage(const char *heading) const
{
    // lastError's bytes are decoded with localeCodec when it is set, else with the system locale's
    // codec.
    QTextCodec *codec = localeCodec != nullptr ? localeCodec : QTextCodec::codecForLocale();
    return QString::fromUtf8(heading) + QLatin1Char(',') + codec->toUnicode(sshLink.lastError());
}

bool SSHCommands::connectionBroke() const
{
    // The error text is compared in lower case, so "Socket" matches as well.
    return sshLink.connectionLost() || sshLink.lastError().toLower().contains("socket");
}

void SSHCommands::LoadFile(QString qsFileName)
{
    // A load may raise the key question for an unknown server too; a save or an erase raises it
    // only for a changed key.
    if (!connectOnDemand(qsFileName, QString(), false, true))
        return;
    const QByteArray path = qsFileName.toUtf8();
    QByteArray content;
    if (sshLink.ReadFile(path, content)) {
        emit FileLoaded(QString::fromUtf8(content));
        return;
    }
    // A failure the server reported ends the load at once. Only a broken connection earns one
    // reconnect and a second read.
    if (!connectionBroke()) {
        emit FileLoadSaveError(failureMessage("Ошибка на сервере SSH "));
        return;
    }
    qWarning() << "SSHCommands::LoadFile(): connection lost, reconnecting:" << sshLink.lastError();
    if (!sshLink.Reconnect()) {
        emit FileLoadSaveError(failureMessage("Ошибка установления связи с сервером по SSH "));
        return;
    }
    // ReadFile appends to the array it is given, so the second read has to start from an empty
    // one.
    content.clear();
    if (sshLink.ReadFile(path, content))
        emit FileLoaded(QString::fromUtf8(content));
    else
        emit FileLoadSaveError(failureMessage("Ошибка связи с сервером по SSH "));
}

void SSHCommands::SaveFile(QString qsFileName, QString qsFileContent)
{
    if (!connectOnDemand(qsFileName, qsFileContent, false, false))
        return;
    const QByteArray path = qsFileName.toUtf8();
    const QByteArray content = qsFileContent.toUtf8();
    if (sshLink.WriteFile(path, content)) {
        emit FileSaved();
        return;
    }
    if (connectionBroke()) {
        qWarning() << "SSHCommands::SaveFile(): connection lost, reconnecting:" << sshLink.lastError();
        // Reconnect does not accept a new key, so a key changed in the meantime makes the retry
        // fail and ends in the server error message.
        if (sshLink.Reconnect() && sshLink.WriteFile(path, content)) {
            emit FileSaved();
            return;
        }
    }
    emit FileLoadSaveError(failureMessage("Ошибка на сервере SSH "));
}

void SSHCommands::EraseFile(QString qsFileName)
{
    if (!connectOnDemand(qsFileName, QString(), true, false))
        return;
    // An erase of a file that is already gone counts as done. This is known from the link's flag
    // or from "no such file" in its error text.
    if (sshLink.DeleteFile(qsFileName.toUtf8()) || sshLink.fileMissing() ||
        sshLink.lastError().toLower().contains("no such file")) {
        emit FileDeleted();
        return;
    }
    emit FileLoadSaveError(failureMessage("Ошибка на сервере SSH "));
}

void SSHCommands::ReregisterSSHKey(QString qsFingerprint)
{
    // The fingerprint is the one reported with SSHKeyChanged and shown to the dispatcher; a server
    // that answers with any other key gets nothing recorded.
    const QByteArray approved = qsFingerprint.toLatin1();
    if (sshLink.isConnected())
        return;
    if (approved.isEmpty()) {
        qWarning() << "SSHCommands::ReregisterSSHKey(): no server key was shown, nothing recorded";
        return;
    }
    // Passing true allows an unknown or changed key to be recorded, but recordKey refuses any key
    // whose fingerprint differs from the approved one.
    if (!sshLink.Connect(config.LoginHost.toUtf8(), SshUser, config.EslPassword.toUtf8(), true, approved))
        qWarning() << "SSHCommands::ReregisterSSHKey(): the server key was not recorded, state"
                   << sshLink.knownHostState;
}
