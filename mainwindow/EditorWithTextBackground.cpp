// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorWithTextBackground.h"

#include "HintPainter.h"

EditorWithTextBackground::EditorWithTextBackground() : QLineEdit(nullptr) {}

void EditorWithTextBackground::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    // Painted after the editor itself, so it lies on top; hintOffset is passed with 14 added.
    HintPainter::paint(this, hint, hintOffset + 14, hintPixelSize);
}
