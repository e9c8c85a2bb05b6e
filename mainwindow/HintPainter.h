// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QLineEdit;
class QString;

// Paints the grey hint of an empty line editor over what the editor itself painted.
class HintPainter
{
public:
    static void paint(QLineEdit *editor, const QString &hint, int x, int pixelSize);
};
