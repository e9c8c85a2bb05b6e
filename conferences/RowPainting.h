// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

class QPainter;

// What the conference list and the member list paint alike on every row.
namespace RowPainting {

// The 1-pixel line along the row's bottom edge.
void paintSeparator(QPainter *painter, const QRect &row);
// The 2-pixel frame of the row with the keyboard focus, 1 pixel inside the row.
void paintFocusFrame(QPainter *painter, const QRect &row);

} // namespace RowPainting
