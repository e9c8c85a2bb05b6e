// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileDevice>
#include <QString>

// Makes a directory read-only for the calling thread while the object lives: its mode allows
// reading and searching only, and a test running as root gives up its override of file permissions
// (the capability CAP_DAC_OVERRIDE) in this thread meanwhile, so that nothing can be created or
// replaced in it. Both are put back when the object goes.
class ReadOnlyDirectory
{
public:
    explicit ReadOnlyDirectory(const QString &path);
    ~ReadOnlyDirectory();
    ReadOnlyDirectory(const ReadOnlyDirectory &) = delete;
    ReadOnlyDirectory &operator=(const ReadOnlyDirectory &) = delete;

    // Whether a file can no longer be created in the directory.
    bool holds() const;

private:
    QString path;
    QFileDevice::Permissions previous;
    bool overrideDropped = false;
};
