// SPDX-License-Identifier: GPL-3.0-or-later
#include "SSHSFTPLink.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/stat.h>

#include <cstdio>

namespace {

// How long a connection (and a rename's answer) and a file transfer may wait for the server.
long ConnectTimeoutUsec = 10000000;
long TransferTimeoutUsec = 1000000;
constexpr int ReadChunk = 16384;
// Every SFTP server takes write requests of this size; larger ones may end the session.
constexpr qint64 WriteChunk = 32768;
// Subscriber files carry SIP passwords.
constexpr mode_t FileMode = 0640;

// libssh's known-hosts results, renumbered to the states callers act on.
int knownHostStateOf(enum ssh_known_hosts_e state)
{
    switch (state) {
    case SSH_KNOWN_HOSTS_OK:
        return 1;
    case SSH_KNOWN_HOSTS_CHANGED:
        return 2;
    case SSH_KNOWN_HOSTS_OTHER:
        return 3;
    case SSH_KNOWN_HOSTS_UNKNOWN:
        return 0;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        return 4;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        return -1;
    }
}

QByteArray md5Fingerprint(ssh_session session)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK)
        return QByteArray();
    unsigned char *hash = nullptr;
    size_t length = 0;
    QByteArray result;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_MD5, &hash, &length) == 0) {
        char *hexa = ssh_get_hexa(hash, length);
        if (hexa != nullptr) {
            result = QByteArray(hexa).toLower();
            ssh_string_free_char(hexa);
        }
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    return result;
}

void appendU32(QByteArray &to, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    to.append(bytes, 4);
}

void appendString(QByteArray &to, const QByteArray &value)
{
    appendU32(to, quint32(value.size()));
    to.append(value);
}

// A name beside path for a file of the moment; it does not end like path, so the server never loads it.
QByteArray besideName(const QByteArray &path, const char *suffix)
{
    return path + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + suffix;
}

bool readExactly(ssh_channel channel, char *to, int count)
{
    int done = 0;
    while (done < count) {
        const int got = ssh_channel_read(channel, to + done, uint32_t(count - done), 0);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

} // namespace

SSHSFTPLink::~SSHSFTPLink()
{
    Disconnect();
}

bool SSHSFTPLink::Connect(const QByteArray &host, const QByteArray &user, const QByteArray &password,
                          bool acceptNewKey, const QByteArray &approvedFingerprint)
{
    if (sshSession != nullptr)
        return false;
    if (host != sshHost || user != sshUser)
        leftovers.clear(); // another server's files
    sshHost = host;
    sshUser = user;
    sshPassword = password;
    // Nothing of an earlier attempt may be taken for this server's key.
    fingerprint.clear();
    knownHostState = -1;
    authResult = 0;

    sshSession = ssh_new();
    if (sshSession == nullptr)
        return false;
    const QByteArray target = host.isEmpty() ? QByteArrayLiteral("localhost") : host;
    const int verbosity = SSH_LOG_PROTOCOL;
    const unsigned int port = 22;
    const long timeout = ConnectTimeoutUsec;
    ssh_options_set(sshSession, SSH_OPTIONS_HOST, target.constData());
    // The ssh configuration files are read now so that the settings below win over them.
    ssh_options_parse_config(sshSession, nullptr);
    ssh_options_set(sshSession, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(sshSession, SSH_OPTIONS_PORT, &port);
    ssh_options_set(sshSession, SSH_OPTIONS_TIMEOUT_USEC, &timeout);
    if (!knownHostsFile.isEmpty())
        ssh_options_set(sshSession, SSH_OPTIONS_KNOWNHOSTS, knownHostsFile.constData());

    connectResult = -1;
    connectResult = ssh_connect(sshSession);
    if (connectResult != SSH_OK) {
        ssh_free(sshSession);
        sshSession = nullptr;
        return false;
    }
    connectResult = ssh_blocking_flush(sshSession, 100);
    if (connectResult == SSH_AGAIN)
        connectResult = ssh_blocking_flush(sshSession, 100);

    fingerprint = md5Fingerprint(sshSession);

    knownHostState = knownHostStateOf(ssh_session_is_known_server(sshSession));
    switch (knownHostState) {
    case 1:
        return authenticate();
    case 0:
        fprintf(stderr, "The server is unknown.\n");
        break;
    case 4:
        fprintf(stderr, "Could not find known host file.\n");
        fprintf(stderr, "If you accept the host key here, the file will be automatically created.\n");
        break;
    case 2:
        fprintf(stderr, "Host key for server changed: it is now:\n");
        if (!acceptNewKey)
            fprintf(stderr, "For security reasons, connection will be stopped\n");
        break;
    case 3:
        fprintf(stderr, "The host key for this server was not found but an other type of key exists.\n");
        fprintf(stderr, "An attacker might change the default server key toconfuse your client into thinking "
                        "the key does not exist\n");
        return failConnect();
    default:
        errorText = ssh_get_error(sshSession);
        fprintf(stderr, "Error %s\n", errorText.constData());
        return failConnect();
    }
    // An unknown or changed key, or no known-hosts file: go on only when the caller accepts the key.
    if (!acceptNewKey)
        return failConnect();
    return recordKey(approvedFingerprint) ? authenticate() : failConnect();
}

bool SSHSFTPLink::recordKey(const QByteArray &approvedFingerprint)
{
    if (fingerprint.isEmpty() ||
        (!approvedFingerprint.isEmpty() && approvedFingerprint.toLower() != fingerprint)) {
        errorText = "The server key is not the one that was approved";
        fprintf(stderr, "%s\n", errorText.constData());
        return false;
    }
    if (ssh_session_update_known_hosts(sshSession) != SSH_OK) {
        errorText = ssh_get_error(sshSession);
        fprintf(stderr, "Error %s\n", errorText.constData());
        return false;
    }
    return true;
}

bool SSHSFTPLink::authenticate()
{
    authResult = -1;
    authResult = ssh_userauth_password(sshSession, sshUser.constData(), sshPassword.constData());
    if (authResult == SSH_AUTH_SUCCESS) {
        operationTimeoutUsec = TransferTimeoutUsec;
        setTimeout(operationTimeoutUsec);
        return true;
    }
    if (authResult == SSH_AUTH_AGAIN) {
        fprintf(stderr, "%d - Error authenticating with password: %s, trying again\n", authResult,
                ssh_get_error(sshSession));
        authResult = ssh_userauth_password(sshSession, sshUser.constData(), sshPassword.constData());
        if (authResult == SSH_AUTH_SUCCESS) {
            operationTimeoutUsec = ConnectTimeoutUsec;
            setTimeout(operationTimeoutUsec);
            return true;
        }
    }
    errorText = ssh_get_error(sshSession);
    fprintf(stderr, "%d - Error authenticating with password: %s\n", authResult, errorText.constData());
    return failConnect();
}

void SSHSFTPLink::setTimeoutsForTesting(long connectUsec, long transferUsec)
{
    ConnectTimeoutUsec = connectUsec;
    TransferTimeoutUsec = transferUsec;
}

void SSHSFTPLink::setTimeout(long usec)
{
    ssh_options_set(sshSession, SSH_OPTIONS_TIMEOUT_USEC, &usec);
}

bool SSHSFTPLink::failConnect()
{
    ssh_disconnect(sshSession);
    ssh_free(sshSession);
    sshSession = nullptr;
    return false;
}

bool SSHSFTPLink::Reconnect()
{
    if (isConnected())
        Disconnect();
    return Connect(sshHost, sshUser, sshPassword, false);
}

bool SSHSFTPLink::Disconnect()
{
    if (sshSession == nullptr)
        return false;
    ssh_disconnect(sshSession);
    ssh_free(sshSession);
    sshSession = nullptr;
    knownHostState = -1;
    return true;
}

bool SSHSFTPLink::refuse(const char *why)
{
    // A refusal must not be reported with the text of some earlier failure.
    errorText = why;
    failure = Failure::Other;
    return false;
}

void SSHSFTPLink::noteFailure(sftp_session sftp)
{
    errorText = ssh_get_error(sshSession);
    // A status from the server: it answered. Each operation has a fresh channel, so the code is its own.
    const int status = sftp != nullptr ? sftp_get_error(sftp) : SSH_FX_OK;
    if (!ssh_is_connected(sshSession) || (ssh_get_status(sshSession) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
        failure = Failure::ConnectionLost;
    } else if (status == SSH_FX_NO_SUCH_FILE) {
        failure = Failure::NoSuchFile;
    } else if (status == SSH_FX_OK && (errorText.isEmpty() || errorText == errorTextBefore)) {
        // No answer and no text of its own: libssh stopped waiting. A late answer would be taken
        // for the next request's, so the connection is as good as lost.
        errorText = "Timeout: the SSH server did not answer";
        failure = Failure::ConnectionLost;
    } else {
        failure = Failure::Other;
    }
}

bool SSHSFTPLink::endOperation(bool ok)
{
    if (!ok && failure == Failure::ConnectionLost && isConnected()) {
        fprintf(stderr, "The SSH connection is broken, closing it: %s\n", errorText.constData());
        Disconnect();
    }
    return ok;
}

sftp_session SSHSFTPLink::openSftp(const QByteArray &path)
{
    if (!isConnected()) {
        refuse("Not connected");
        return nullptr;
    }
    if (path.isEmpty()) {
        refuse("Empty file name");
        return nullptr;
    }
    failure = Failure::None;
    errorTextBefore = ssh_get_error(sshSession);
    sftp_session sftp = sftp_new(sshSession);
    if (sftp == nullptr) {
        noteFailure(nullptr);
        fprintf(stderr, "Error allocating SFTP session: %s\n", errorText.constData());
        return nullptr;
    }
    if (sftp_init(sftp) != SSH_OK) {
        noteFailure(sftp);
        fprintf(stderr, "Error initializing SFTP session: %d.\n", sftp_get_error(sftp));
        sftp_free(sftp);
        return nullptr;
    }
    removeLeftovers(sftp);
    return sftp;
}

void SSHSFTPLink::removeLeftovers(sftp_session sftp)
{
    while (!leftovers.isEmpty()) {
        if (sftp_unlink(sftp, leftovers.first().constData()) != 0 &&
            sftp_get_error(sftp) != SSH_FX_NO_SUCH_FILE) {
            fprintf(stderr, "Can't remove the part of a file left by a broken write %s: %s\n",
                    leftovers.first().constData(), ssh_get_error(sshSession));
            break; // the next operation tries again
        }
        leftovers.removeFirst();
    }
    // The operation's own outcome is judged on its own.
    sftp->errnum = SSH_FX_OK;
    errorTextBefore = ssh_get_error(sshSession);
}

bool SSHSFTPLink::ReadFile(const QByteArray &path, QByteArray &out)
{
    sftp_session sftp = openSftp(path);
    if (sftp == nullptr)
        return endOperation(false);
    sftp_file file = sftp_open(sftp, path.constData(), O_RDONLY, 0);
    if (file == nullptr) {
        noteFailure(sftp);
        fprintf(stderr, "Can't open file for reading: %s\n", errorText.constData());
        sftp_free(sftp);
        return endOperation(false);
    }
    char buffer[ReadChunk];
    ssize_t got;
    while ((got = sftp_read(file, buffer, sizeof buffer)) > 0)
        out.append(buffer, int(got));
    if (got < 0) {
        noteFailure(sftp);
        fprintf(stderr, "Error while reading file: %s\n", errorText.constData());
    }
    sftp_close(file);
    sftp_free(sftp);
    if (got < 0)
        out.clear();
    return endOperation(got == 0);
}

bool SSHSFTPLink::WriteFile(const QByteArray &path, const QByteArray &content)
{
    if (content.isEmpty())
        return refuse("Empty file content");
    sftp_session sftp = openSftp(path);
    if (sftp == nullptr)
        return endOperation(false);

    // The content goes to a fresh file beside the target, which then replaces the target.
    const QByteArray temporary = besideName(path, ".part");
    sftp_file file = sftp_open(sftp, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL, FileMode);
    if (file == nullptr) {
        noteFailure(sftp);
        fprintf(stderr, "Can't open file for writing: %s\n", errorText.constData());
        sftp_free(sftp);
        return endOperation(false);
    }
    bool ok = true;
    qint64 written = 0;
    while (ok && written < content.size()) {
        const qint64 chunk = qMin(WriteChunk, content.size() - written);
        const ssize_t n = sftp_write(file, content.constData() + written, size_t(chunk));
        if (n <= 0) {
            noteFailure(sftp);
            fprintf(stderr, "Can't write data to file: %s\n", errorText.constData());
            ok = false;
        } else {
            written += n;
        }
    }
    if (ok && sftp_extension_supported(sftp, "fsync@openssh.com", "1") && sftp_fsync(file) != 0) {
        noteFailure(sftp);
        fprintf(stderr, "Can't write data to file: %s\n", errorText.constData());
        ok = false;
    }
    if (sftp_close(file) != SSH_NO_ERROR && ok) {
        noteFailure(sftp);
        fprintf(stderr, "Can't close the written file: %s\n", errorText.constData());
        ok = false;
    }
    if (ok)
        ok = renameOver(sftp, temporary, path);
    if (!ok && failure != Failure::ConnectionLost)
        sftp_unlink(sftp, temporary.constData());
    else if (!ok)
        leftovers << temporary;
    sftp_free(sftp);
    return endOperation(ok);
}

bool SSHSFTPLink::renameOver(sftp_session sftp, const QByteArray &from, const QByteArray &to)
{
    // The data is on the server by now: a server slow to confirm the rename must not turn the save
    // into a reported failure, so the answer gets the time a connection gets.
    setTimeout(ConnectTimeoutUsec);
    const bool ok = sftp_extension_supported(sftp, "posix-rename@openssh.com", "1")
                        ? posixRename(sftp, from, to)
                        : renameAside(sftp, from, to);
    setTimeout(operationTimeoutUsec);
    if (!ok) {
        if (failure == Failure::None)
            noteFailure(sftp);
        fprintf(stderr, "Can't replace the file: %s\n", errorText.constData());
    }
    return ok;
}

bool SSHSFTPLink::renameAside(sftp_session sftp, const QByteArray &from, const QByteArray &to)
{
    // Plain SFTP renaming refuses an existing target: the old file steps aside, the new one takes its
    // place, and the old one goes. Should the new one fail to move in, the old one comes back.
    const QByteArray aside = besideName(to, ".old");
    const bool hadTarget = sftp_rename(sftp, to.constData(), aside.constData()) == 0;
    if (!hadTarget) {
        if (sftp_get_error(sftp) != SSH_FX_NO_SUCH_FILE) {
            noteFailure(sftp);
            return false;
        }
        // No old file: nothing failed, and the next step's failure must be judged on its own.
        sftp->errnum = SSH_FX_OK;
        errorTextBefore = ssh_get_error(sshSession);
    }
    if (sftp_rename(sftp, from.constData(), to.constData()) != 0) {
        noteFailure(sftp);
        if (hadTarget && failure != Failure::ConnectionLost &&
            sftp_rename(sftp, aside.constData(), to.constData()) != 0)
            fprintf(stderr, "Can't put the old file back from %s: %s\n", aside.constData(),
                    ssh_get_error(sshSession));
        return false;
    }
    if (hadTarget && sftp_unlink(sftp, aside.constData()) != 0)
        fprintf(stderr, "Can't remove the replaced file %s: %s\n", aside.constData(), ssh_get_error(sshSession));
    return true;
}

bool SSHSFTPLink::posixRename(sftp_session sftp, const QByteArray &from, const QByteArray &to)
{
    // libssh of this generation has no call for the extension, so the request goes onto the SFTP
    // channel directly. The channel is idle here: every earlier request has been answered.
    constexpr char ExtendedRequest = char(200);
    constexpr uchar StatusReply = 101;
    const quint32 id = ++sftp->id_counter;
    QByteArray body;
    body.append(ExtendedRequest);
    appendU32(body, id);
    appendString(body, QByteArrayLiteral("posix-rename@openssh.com"));
    appendString(body, from);
    appendString(body, to);
    QByteArray packet;
    appendU32(packet, quint32(body.size()));
    packet.append(body);
    if (ssh_channel_write(sftp->channel, packet.constData(), uint32_t(packet.size())) != packet.size()) {
        noteFailure(nullptr);
        return false;
    }

    char header[4];
    if (!readExactly(sftp->channel, header, 4)) {
        noteFailure(nullptr);
        if (failure != Failure::ConnectionLost)
            errorText = "No answer to the rename request";
        return false;
    }
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length < 9 || length > 65536)
        return refuse("Malformed answer to the rename request");
    QByteArray reply(int(length), Qt::Uninitialized);
    if (!readExactly(sftp->channel, reply.data(), reply.size())) {
        noteFailure(nullptr);
        return false;
    }
    if (uchar(reply.at(0)) != StatusReply || qFromBigEndian<quint32>(reply.constData() + 1) != id)
        return refuse("Malformed answer to the rename request");
    const quint32 code = qFromBigEndian<quint32>(reply.constData() + 5);
    if (code == SSH_FX_OK)
        return true;
    QByteArray message;
    if (length >= 13) {
        const quint32 messageLength = qFromBigEndian<quint32>(reply.constData() + 9);
        message = reply.mid(13, int(qMin<quint32>(messageLength, length - 13)));
    }
    errorText = "SFTP server: " + message;
    failure = code == SSH_FX_NO_SUCH_FILE ? Failure::NoSuchFile : Failure::Other;
    return false;
}

bool SSHSFTPLink::DeleteFile(const QByteArray &path)
{
    sftp_session sftp = openSftp(path);
    if (sftp == nullptr)
        return endOperation(false);
    const bool ok = sftp_unlink(sftp, path.constData()) == 0;
    if (!ok) {
        noteFailure(sftp);
        fprintf(stderr, "Error deleting of file: %s %d.\n", path.constData(), sftp_get_error(sftp));
    }
    sftp_free(sftp);
    return endOperation(ok);
}
