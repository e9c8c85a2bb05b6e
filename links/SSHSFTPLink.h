// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// SSH/SFTP link to the server (placeholder until the SSH link is built).
class SSHSFTPLink
{
public:
    SSHSFTPLink() = default;
    void Disconnect() {}
};
