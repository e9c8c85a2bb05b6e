// SPDX-License-Identifier: GPL-3.0-or-later
#include "DoubleLineButton.h"

#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>

DoubleLineButton::DoubleLineButton() : QLabel(nullptr)
{
    setFixedHeight(69);
    setMinimumWidth(256);
    // Repaint when the pointer enters or leaves, for the hover shade.
    setAttribute(Qt::WA_Hover);
}

void DoubleLineButton::setSubtitle(const QString &text)
{
    subtitle = text;
    update();
}

void DoubleLineButton::setSelected(bool value)
{
    if (selected == value)
        return;
    selected = value;
    update();
}

void DoubleLineButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void DoubleLineButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area(1, 0, width() - 1, height());
    QColor titleColour, subtitleColour;
    if (selected) {
        painter.fillRect(area, QColor(41, 143, 204));
        titleColour = Qt::white;
        subtitleColour = QColor(171, 204, 230);
    } else {
        painter.fillRect(area, underMouse() ? QColor(247, 247, 247) : QColor(Qt::white));
        titleColour = Qt::black;
        subtitleColour = QColor(158, 158, 158);
    }
    painter.setRenderHint(QPainter::Antialiasing);

    QFont font = painter.font();
    font.setPixelSize(15);
    font.setFamily(QStringLiteral("Segoe UI Semilight"));
    painter.setFont(font);
    painter.setPen(titleColour);
    painter.drawText(24, QFontInfo(painter.font()).pixelSize() + 11, text());

    font.setPixelSize(13);
    font.setFamily(QStringLiteral("Segoe UI Regular"));
    painter.setFont(font);
    painter.setPen(subtitleColour);
    painter.drawText(24, height() - QFontInfo(painter.font()).pixelSize() - 5, subtitle);
}
