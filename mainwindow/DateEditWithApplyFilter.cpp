// SPDX-License-Identifier: GPL-3.0-or-later
#include "DateEditWithApplyFilter.h"

#include "EnterKey.h"

DateEditWithApplyFilter::DateEditWithApplyFilter() : QDateEdit(nullptr) {}

void DateEditWithApplyFilter::keyPressEvent(QKeyEvent *event)
{
    // The editor commits the typed value first, so the filter sees it.
    QDateEdit::keyPressEvent(event);
    if (isEnterKey(event))
        emit ApplyFilterByEnterPressed();
}
