// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RootDatabase.h"

// Runs its set-up statements at once and its restoring statements when it goes out of scope, so a
// failing test leaves the shared database as it found it. Hold a DatabaseLock around it.
class DatabaseChange
{
public:
    DatabaseChange(const QStringList &setUp, const QStringList &restore);
    ~DatabaseChange();
    bool applied() const { return ok; }
    QString error() const { return db.lastError(); }

private:
    RootDatabase db;
    QStringList restoring;
    bool ok = false;
};
