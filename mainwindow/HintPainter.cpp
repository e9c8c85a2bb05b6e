// SPDX-License-Identifier: GPL-3.0-or-later
#include "HintPainter.h"

#include "Look.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QPainter>

void HintPainter::paint(QLineEdit *editor, const QString &hint, int x, int pixelSize)
{
    if (!editor->text().isEmpty() || hint.isEmpty())
        return;
    QPainter painter(editor);
    painter.setBackground(QBrush(Look::hintBackground(), Qt::SolidPattern));
    painter.setPen(Look::hintText());
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    // The size the font really got may differ from the one asked for.
    const int actual = QFontInfo(painter.font()).pixelSize();
    painter.drawText(x, (editor->height() - actual) / 2 + actual - 2, hint);
}
