// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatabaseChange.h"

#include <QDebug>

DatabaseChange::DatabaseChange(const QStringList &setUp, const QStringList &restore) : restoring(restore)
{
    // The restoring statements run in the destructor even when the set-up failed, so they must
    // also suit a change that was only partly applied.
    ok = db.exec(setUp);
}

DatabaseChange::~DatabaseChange()
{
    if (!db.exec(restoring))
        qWarning() << "DatabaseChange: could not restore the database:" << db.lastError();
}
