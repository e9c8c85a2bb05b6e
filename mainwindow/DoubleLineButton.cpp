// SPDX-License-Identifier: GPL-3.0-or-later
#include "DoubleLineButton.h"

#include "Look.h"

#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>

DoubleLineButton::DoubleLineButton() : QLabel(nullptr)
{
    // The subtitle's baseline is measured up from this height.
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
    // An unchanged state causes no repaint.
    if (selected == value)
        return;
    selected = value;
    update();
}

void DoubleLineButton::mousePressEvent(QMouseEvent *event)
{
    // Reacts on press, not release, and only to the left button.
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void DoubleLineButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The area starts at x = 1, leaving the leftmost pixel column unpainted.
    const QRect area(1, 0, width() - 1, height());
    QColor titleColour, subtitleColour;
    if (selected) {
        painter.fillRect(area, Look::sectionSelected());
        titleColour = Look::sectionSelectedTitle();
        subtitleColour = Look::sectionSelectedSubtitle();
    } else {
        // The hover shade applies only to unselected buttons.
        painter.fillRect(area, underMouse() ? Look::sectionHover() : Look::sectionBackground());
        titleColour = Look::sectionTitle();
        subtitleColour = Look::sectionSubtitle();
    }
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setFont(Look::sectionTitleFont(painter.font()));
    painter.setPen(titleColour);
    // The title's baseline is the font's pixel size plus 11 below the top: a 20-pixel font puts it
    // at y = 31.
    painter.drawText(24, QFontInfo(painter.font()).pixelSize() + 11, text());

    painter.setFont(Look::sectionSubtitleFont(painter.font()));
    painter.setPen(subtitleColour);
    // The subtitle's baseline sits its pixel size plus 5 above the bottom: a 14-pixel font at
    // height 69 puts it at y = 50.
    painter.drawText(24, height() - QFontInfo(painter.font()).pixelSize() - 5, subtitle);
}
