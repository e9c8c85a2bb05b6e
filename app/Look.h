// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QVariant;
class QWidget;

// The console's look in one place: named colours and fonts that widgets and delegates paint with.
// Widgets read their colours from here; tests check what is painted (pixels) or a widget's dynamic
// property, never a copy of a style text. Each area keeps its own section. What widgets take from a
// style sheet is in Data/console.qss, the application's one style sheet.
namespace Look {

// --- Shared ---------------------------------------------------------------------------------
// The accent blue of the selected toolbar action, message bars and editor frames.
inline QColor accent() { return QColor(0x29, 0x8F, 0xCC); }
// Borders between the white panels of the pages.
inline QColor panelBorder() { return QColor(0xE9, 0xE9, 0xE9); }
// Light grey of read-only text panels (program log, phone book).
inline QColor textPanelBackground() { return QColor(247, 247, 247); }

// The families the console's texts are set in, by the names its look was drawn with. Debian has no
// such fonts: useFontSubstitutes() maps them to Lato and Lato Light (package fonts-lato), of nearly
// the same letter widths and x-height (DejaVu Sans, the fallback, is a tenth wider and cut texts
// off); the sizes stay as given.
inline QString regularFamily() { return QStringLiteral("Segoe UI Regular"); }
inline QString semilightFamily() { return QStringLiteral("Segoe UI Semilight"); }
void useFontSubstitutes();

// Sets a visual state that the style sheet selects by property ([name="value"]) and restyles the
// widget and its children, whose rules may name the state of their parent.
void setState(QWidget *widget, const char *name, const QVariant &value);

// --- Subscriber tree --------------------------------------------------------------------------
// Row backgrounds: the selected row, the row under the mouse.
inline QColor subscriberSelected() { return accent(); }
inline QColor subscriberHover() { return QColor(243, 243, 243); }
// The line under every row and the stripe left of the subscribers inside a group.
inline QColor subscriberSeparator() { return QColor(232, 232, 232); }
inline QColor subscriberGroupStripe() { return QColor(231, 231, 231); }
// The frame of the row with the keyboard focus.
inline QColor subscriberFocusFrame() { return QColor(Qt::green); }
// Names: black, white on the selected row; the dispatcher's own rows in bold.
inline QColor subscriberText() { return QColor(Qt::black); }
inline QColor subscriberTextSelected() { return QColor(Qt::white); }
inline QFont subscriberNameFont(QFont base, bool own) { base.setBold(own); return base; }
// Group counters ("registered/all" or "all"): the count of all members grey (lighter on the selected
// row), the registered count green, both in a smaller font.
inline QColor subscriberCounter() { return QColor(158, 158, 158); }
inline QColor subscriberCounterSelected() { return QColor(171, 204, 230); }
inline QColor subscriberRegisteredCounter() { return QColor(0, 221, 0); }
inline QFont subscriberCounterFont(QFont base) { base.setPixelSize(13); return base; }

// --- Subscriber dialogs (profile information, new subscriber) --------------------------------
inline QString subscriberDialogFontFamily() { return QStringLiteral("Segoe UI Regular"); }
// Titles ("Профиль пользователя", "Оператор ...") in the accent blue, bold.
inline QColor subscriberDialogTitle() { return accent(); }
// Captions above the fields of the information dialog; the captions of the new-subscriber dialog
// are black.
inline QColor subscriberDialogCaption() { return QColor(0xB0, 0xB0, 0xB0); }
// Lines between the columns and above the button bar.
inline QColor subscriberDialogLine() { return QColor(0xF0, 0xF0, 0xF0); }
// The splitter between the columns.
inline QColor subscriberDialogSplitter() { return QColor(218, 218, 218); }
// Frames of the editors; the accent blue around the one being typed in.
inline QColor subscriberDialogFieldFrame() { return QColor(0xDA, 0xDA, 0xDA); }
// The grey buttons ("Отмена", "Добавить поле").
inline QColor subscriberDialogGreyButton() { return QColor(0xCC, 0xCC, 0xCC); }
// The fields' context menu: light grey, the entry under the pointer a pale blue.
inline QColor subscriberDialogMenu() { return QColor(0xF0, 0xF0, 0xF0); }
inline QColor subscriberDialogMenuSelected() { return QColor(0xEC, 0xF0, 0xF6); }


// --- Conferences and members ------------------------------------------------------------------
// Height of a row in the conference list and in the member list.
inline int conferenceRowHeight() { return 40; }
inline int memberRowHeight() { return 40; }
// The line under every row of both lists.
inline QColor rowSeparator() { return QColor(232, 232, 232); }
// The frame of the row that has the keyboard focus.
inline QColor focusFrame() { return QColor(0, 255, 0); }

// A conference row: the selected one in the accent blue; a conference the server does not run
// (inactive) in grey; the row under the mouse a little darker.
inline QColor conferenceBackground(bool selected, bool hovered, bool active)
{
    if (selected)
        return accent();
    if (hovered)
        return active ? QColor(243, 243, 243) : QColor(226, 226, 226);
    return active ? QColor(255, 255, 255) : QColor(232, 232, 232);
}
inline QColor conferenceName(bool selected) { return selected ? QColor(Qt::white) : QColor(Qt::black); }
inline QColor conferenceMemberCount(bool selected)
{
    return selected ? QColor(171, 204, 230) : QColor(158, 158, 158);
}
// Pixel size of the member count.
inline int conferenceMemberCountPixelSize() { return 13; }

// A member row by its state (the member model's: 0 planned, 1 calling, 2 ringing, 3 in the
// conference, 5 failed, 6 left; 4 has colours of its own): the strip at its left edge, the
// background, the background under the mouse and the text.
struct MemberColours
{
    QColor strip;
    QColor background;
    QColor hovered;
    QColor text;
};
inline MemberColours memberColours(int state)
{
    const QColor black(Qt::black);
    switch (state) {
    case 1:
        return {QColor(230, 0, 213), QColor(255, 255, 255), QColor(254, 225, 255), black};
    case 2:
        return {QColor(255, 242, 0), QColor(253, 255, 182), QColor(253, 255, 135), black};
    case 3:
        return {QColor(0, 84, 240), QColor(225, 232, 246), QColor(199, 223, 244), black};
    case 4:
        return {QColor(77, 234, 8), QColor(255, 202, 202), QColor(255, 170, 170), black};
    case 5:
        return {QColor(231, 0, 0), QColor(231, 0, 0), QColor(255, 0, 0), QColor(Qt::white)};
    case 6:
        return {QColor(176, 176, 176), QColor(214, 214, 214), QColor(208, 208, 208), black};
    default:
        return {QColor(77, 234, 8), QColor(255, 255, 255), QColor(243, 243, 243), black};
    }
}


// --- Records ----------------------------------------------------------------------------------
// Rows of the record list: background by state, the line under each row, the keyboard-focus frame.
inline QColor recordBackground() { return QColor(255, 255, 255); }
inline QColor recordHoverBackground() { return QColor(243, 243, 243); }
inline QColor recordSelectedBackground() { return accent(); }
inline QColor recordSeparator() { return QColor(232, 232, 232); }
inline QColor recordFocusFrame() { return QColor(0, 255, 0); }
// Texts of a row: the title, the start and end dates and times, and "Еще..." of the more-row.
inline QColor recordTitle() { return QColor(0, 0, 0); }
inline QColor recordTitleSelected() { return QColor(255, 255, 255); }
inline QColor recordDates() { return QColor(158, 158, 158); }
inline QColor recordDatesSelected() { return QColor(171, 204, 230); }
inline QColor recordMore() { return QColor(0, 0, 255); }
inline QColor recordMoreSelected() { return QColor(255, 255, 255); }
// Pixel size of the dates and times (the title keeps the list's own font).
constexpr int recordDatesPixelSize = 12;


// --- Warning panel ----------------------------------------------------------------------------
// The red strip above the pages: black text on red, a deeper red under the pointer.
inline QColor warningBackground() { return QColor(0xFF, 0x30, 0x30); }
inline QColor warningHoverBackground() { return QColor(0xEF, 0x00, 0x00); }
inline QColor warningText() { return QColor(0, 0, 0); }
inline QString warningFontFamily() { return regularFamily(); }
constexpr int warningFontPixelSize = 15;


// --- Main window and dialogs ------------------------------------------------------------------

// Main window
// The family the window's headers and editors are written in.
inline QString windowFontFamily() { return regularFamily(); }
// Headers of the page columns ("Пользователи", "Конференции", ...).
inline QFont windowHeaderFont()
{
    QFont font(windowFontFamily());
    font.setPixelSize(16);
    return font;
}
// The white panels of the pages and their headers and bars.
inline QColor windowPanel() { return QColor(Qt::white); }
// Toolbar buttons: white, a light grey under the pointer, the accent blue for the page shown.
inline QColor toolbarButton() { return QColor(Qt::white); }
inline QColor toolbarButtonHover() { return QColor(0xF3, 0xF3, 0xF3); }
// Behind the columns of the records page.
inline QColor recordsPageBackground() { return QColor(251, 251, 251); }
// The settings menu buttons under the pointer.
inline QColor settingsMenuHover() { return QColor(0xF7, 0xF7, 0xF7); }

// Dialogs and small widgets
// -- Hint editors (LineEditEscapeKey, EditorWithTextBackground): the hint of an empty editor.
inline QColor hintText() { return QColor(Qt::gray); }
inline QColor hintBackground() { return QColor(Qt::white); }

// -- Two-line section buttons of the settings page (DoubleLineButton).
inline QColor sectionSelected() { return accent(); }
inline QColor sectionSelectedTitle() { return QColor(Qt::white); }
inline QColor sectionSelectedSubtitle() { return QColor(171, 204, 230); }
inline QColor sectionBackground() { return QColor(Qt::white); }
inline QColor sectionHover() { return QColor(247, 247, 247); }
inline QColor sectionTitle() { return QColor(Qt::black); }
inline QColor sectionSubtitle() { return QColor(158, 158, 158); }
inline QFont sectionTitleFont(QFont font)
{
    font.setPixelSize(15);
    font.setFamily(semilightFamily());
    return font;
}
inline QFont sectionSubtitleFont(QFont font)
{
    font.setPixelSize(13);
    font.setFamily(regularFamily());
    return font;
}


} // namespace Look
