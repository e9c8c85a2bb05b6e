// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatabaseLock.h"

#include <QDir>

namespace {
QString lockPath()
{
    QString dir = qEnvironmentVariable("TEST_RUN_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/dispatcher-database.lock");
}
} // namespace

DatabaseLock::DatabaseLock() : file(lockPath())
{
    file.setStaleLockTime(0); // a crashed holder's lock is taken over by its process id
    locked = file.tryLock(5 * 60 * 1000);
}
