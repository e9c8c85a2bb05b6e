// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

// A line editor that shows a grey hint while it is empty.
class EditorWithTextBackground : public QLineEdit
{
    Q_OBJECT
public:
    EditorWithTextBackground();

    void setHint(const QString &text, int offset = 0)
    {
        hint = text;
        hintOffset = offset;
    }
    void setHintPixelSize(int size) { hintPixelSize = size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString hint;
    int hintOffset = 0;     // extra left indent of the hint, pixels
    int hintPixelSize = 14; // pixel size of the hint's font
};
