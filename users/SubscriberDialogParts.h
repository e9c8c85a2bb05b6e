// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QDialog;
class QPushButton;
class QSplitter;
class QVBoxLayout;
class QWidget;

// What the two subscriber dialogs are built from: white columns side by side in a splitter, a bar of
// buttons below them, and the look of "Subscriber dialogs" in app/Look.h.
class SubscriberDialogParts
{
public:
    // Width of one operator column, and the least of the profile column.
    static constexpr int columnWidth = 225;

    // The style sheet text of the dialogs' font at a pixel size.
    static QString fontCss(int pixels, bool bold = false);
    // A white window above the others, with a title bar and a close button.
    static void setUpWindow(QDialog *dialog);
    // The splitter of the columns: 1 px handles in the splitter's colour, columns not collapsible.
    static QSplitter *columns();
    // A white column with a line at its right and, if asked, at its bottom (property "rightLine").
    static QWidget *column(const QString &objectName, bool rightLine, bool bottomLine = false);
    static QVBoxLayout *columnLayout(QWidget *column);
    // A button of the bar: white on the accent blue, or black on grey.
    static QPushButton *barButton(const QString &text, const QString &objectName, bool accent, int leftMargin,
                                  int rightMargin);
    // The bar below the columns, 60 px high with a line above it.
    static QWidget *buttonBar();
    // "Оператор" for the first operator column, "Оператор N" for the N-th.
    static QString operatorHeading(int number);
};
