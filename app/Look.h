// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

// The console's look in one place: named colours and fonts that widgets and delegates paint with.
// Widgets read their colours from here; tests check what is painted (pixels) or a widget's dynamic
// property, never a copy of a style text. Each area keeps its own section.
namespace Look {

// --- Shared ---------------------------------------------------------------------------------
// The accent blue of the selected toolbar action, message bars and editor frames.
inline QColor accent() { return QColor(0x29, 0x8F, 0xCC); }
// Borders between the white panels of the pages.
inline QColor panelBorder() { return QColor(0xE9, 0xE9, 0xE9); }
// Light grey of read-only text panels (program log, phone book).
inline QColor textPanelBackground() { return QColor(247, 247, 247); }

// --- Subscriber tree --------------------------------------------------------------------------


// --- Conferences and members ------------------------------------------------------------------


// --- Records ----------------------------------------------------------------------------------


// --- Warning panel ----------------------------------------------------------------------------


// --- Main window and dialogs ------------------------------------------------------------------


} // namespace Look
