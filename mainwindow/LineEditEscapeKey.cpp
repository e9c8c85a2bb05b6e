// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineEditEscapeKey.h"

#include "HintPainter.h"

#include <QKeyEvent>

LineEditEscapeKey::LineEditEscapeKey() : QLineEdit(nullptr) {}

void LineEditEscapeKey::keyPressEvent(QKeyEvent *event)
{
    // Escape stays here: handed on, it would reach the parent (and close a dialog, for one).
    if (event->key() == Qt::Key_Escape) {
        emit EscapeKeyPressed();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LineEditEscapeKey::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    HintPainter::paint(this, hint, 14, 14);
}
