// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowPainting.h"

#include "Look.h"

#include <QPainter>

namespace RowPainting {

void paintSeparator(QPainter *painter, const QRect &row)
{
    // row.bottom() is the last pixel line inside the rectangle (top + height - 1), so the line
    // lies on the row's own last line, not below it.
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), Look::rowSeparator());
}

void paintFocusFrame(QPainter *painter, const QRect &row)
{
    // Four 2-pixel strips are drawn inside the row inset by 1 pixel. For a row at 0,0 of size
    // 100x20, outer spans x 1..98 and y 1..18. The bottom strip covers y 17..18 and the right
    // strip x 97..98, because bottom()-1 and right()-1 keep them inside.
    const QRect outer = row.adjusted(1, 1, -1, -1);
    const QColor colour = Look::focusFrame();
    painter->fillRect(QRect(outer.left(), outer.top(), outer.width(), 2), colour);
    painter->fillRect(QRect(outer.left(), outer.bottom() - 1, outer.width(), 2), colour);
    painter->fillRect(QRect(outer.left(), outer.top(), 2, outer.height()), colour);
    painter->fillRect(QRect(outer.right() - 1, outer.top(), 2, outer.height()), colour);
}

} // namespace RowPainting
