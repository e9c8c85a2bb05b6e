// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayList>

struct ssh_session_struct;
struct sftp_session_struct;

// The one SSH connection to the server, used to read, write and remove its files over SFTP. Not a Qt
// object: callers look at the return values and at the public state. Paths are UTF-8, contents bytes.
class SSHSFTPLink
{
public:
    SSHSFTPLink() = default;
    virtual ~SSHSFTPLink();
    SSHSFTPLink(const SSHSFTPLink &) = delete;
    SSHSFTPLink &operator=(const SSHSFTPLink &) = delete;

    // Opens and authenticates the connection on port 22; an empty host means this machine. With
    // acceptNewKey an unknown or changed host key is recorded in the known-hosts file, but only when
    // approvedFingerprint is empty or equals the key's fingerprint (what the dispatcher was shown).
    bool Connect(const QByteArray &host, const QByteArray &user, const QByteArray &password,
                 bool acceptNewKey, const QByteArray &approvedFingerprint = QByteArray());
    // Connects again with the stored host, user and password; never records a key.
    bool Reconnect();
    // File operations. One that lost the connection, or waited in vain for the server, closes it:
    // the next one connects again.
    bool ReadFile(const QByteArray &path, QByteArray &out);
    // Replaces the file as a whole: a broken link never leaves it half written.
    bool WriteFile(const QByteArray &path, const QByteArray &content);
    bool DeleteFile(const QByteArray &path);
    bool Disconnect();
    bool isConnected() const { return sshSession != nullptr; }
    QByteArray lastError() const { return errorText; }
    // Why the last failed file operation failed, from libssh's error codes.
    bool connectionLost() const { return failure == Failure::ConnectionLost; }
    bool fileMissing() const { return failure == Failure::NoSuchFile; }
    // Replaces the 10 s connection and 1 s transfer time-outs for links connected from now on, for
    // tests that use a test server on a busy machine to check something other than the time-outs.
    static void setTimeoutsForTesting(long connectUsec, long transferUsec);

    // libssh's values: -1 error, 0 server not known, 1 known and matching, 2 key changed,
    // 3 another key type known, 4 known-hosts file missing. -1 also means "no check made".
    int knownHostState = 0;
    // libssh's password authentication result: 0 success, 1 denied, 2 partial, 3 info, 4 again, -1 error.
    int authResult = 0;
    // -1 while no TCP connection exists, then the result of the first flush.
    int connectResult = 0;
    // MD5 of the server key of the last attempt, lower-case hex pairs joined by ':'; empty when unknown.
    QByteArray fingerprint;
    // Known-hosts file; empty means libssh's default for the current user.
    QByteArray knownHostsFile;

private:
    enum class Failure
    {
        None,
        Other,
        ConnectionLost,
        NoSuchFile
    };

    // A fresh SFTP channel for one operation on path, or null with the reason recorded.
    sftp_session_struct *openSftp(const QByteArray &path);
    void noteFailure(sftp_session_struct *sftp);
    // The outcome of a file operation; a broken connection is closed on the way.
    bool endOperation(bool ok);
    void setTimeout(long usec);
    bool refuse(const char *why);
    bool authenticate();
    bool failConnect();
    bool recordKey(const QByteArray &approvedFingerprint);
    bool renameOver(sftp_session_struct *sftp, const QByteArray &from, const QByteArray &to);
    bool posixRename(sftp_session_struct *sftp, const QByteArray &from, const QByteArray &to);
    bool renameAside(sftp_session_struct *sftp, const QByteArray &from, const QByteArray &to);
    void removeLeftovers(sftp_session_struct *sftp);

    ssh_session_struct *sshSession = nullptr;
    QByteArray sshHost;
    QByteArray sshUser;
    QByteArray sshPassword;
    QByteArray errorText;
    // libssh's error text when the current operation began: it keeps its last text, so a failure
    // that left this one in place set none of its own.
    QByteArray errorTextBefore;
    Failure failure = Failure::None;
    // The timeout of file operations, set at login.
    long operationTimeoutUsec = 0;
    // Temporary files of writes that lost their connection, each holding part of a content: removed
    // from this server once the link is connected again.
    QByteArrayList leftovers;
};
