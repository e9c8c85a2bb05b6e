// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadOnlyDirectory.h"

#include <QFile>
#include <QFileInfo>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Raises or lowers CAP_DAC_OVERRIDE in the calling thread's effective set; false when it could not.
bool setPermissionOverride(bool on)
{
    // Version 3 of the capability interface takes two 32-bit data words, hence the array of two.
    // Pid 0 in the header means the calling thread, so other threads keep their own sets.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_DAC_OVERRIDE is numbered below 32, so its bit lies in the first data word.
    const __u32 bit = 1u << CAP_DAC_OVERRIDE;
    // Raising only restores the bit if it is still permitted. Lowering touches only the effective
    // set, so the permitted bit stays and the destructor can raise it again.
    if (on)
        data[0].effective |= bit & data[0].permitted;
    else
        data[0].effective &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

ReadOnlyDirectory::ReadOnlyDirectory(const QString &path) : path(path), previous(QFile::permissions(path))
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Only a process running as root gets past mode bits through the override. Elsewhere nothing
    // is dropped, and the destructor leaves capabilities alone.
    if (geteuid() == 0)
        overrideDropped = setPermissionOverride(false);
}

ReadOnlyDirectory::~ReadOnlyDirectory()
{
    if (overrideDropped)
        setPermissionOverride(true);
    QFile::setPermissions(path, previous);
}

bool ReadOnlyDirectory::holds() const
{
    QFile probe(path + QStringLiteral("/.write-probe"));
    // A successful open means files can still be created. The probe is removed so that the
    // directory is left as it was.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        return false;
    }
    return true;
}
