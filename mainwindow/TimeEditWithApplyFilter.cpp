// SPDX-License-Identifier: GPL-3.0-or-later
#include "TimeEditWithApplyFilter.h"

#include "EnterKey.h"

TimeEditWithApplyFilter::TimeEditWithApplyFilter() : QTimeEdit(nullptr) {}

void TimeEditWithApplyFilter::keyPressEvent(QKeyEvent *event)
{
    // The editor commits the typed value first, so the filter sees it.
    QTimeEdit::keyPressEvent(event);
    if (isEnterKey(event))
        emit ApplyFilterByEnterPressed();
}
