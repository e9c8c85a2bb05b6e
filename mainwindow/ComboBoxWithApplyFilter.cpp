// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComboBoxWithApplyFilter.h"

#include "EnterKey.h"

ComboBoxWithApplyFilter::ComboBoxWithApplyFilter() : QComboBox(nullptr) {}

void ComboBoxWithApplyFilter::keyPressEvent(QKeyEvent *event)
{
    // The editor commits the typed value first, so the filter sees it.
    QComboBox::keyPressEvent(event);
    if (isEnterKey(event))
        emit ApplyFilterByEnterPressed();
}
