// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class QWidget;

// The texts that do not fit their widgets: every visible label, check box, radio button and push or
// tool button in `top` (itself included) whose text needs more room than the widget has, one line
// each naming the widget, its text and both sizes. Empty when everything fits. Call it with `top`
// shown and laid out, once for each state that shows other texts.
QStringList clippedTexts(QWidget *top);
