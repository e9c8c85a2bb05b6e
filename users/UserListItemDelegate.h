// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QRect>
#include <QStyle>
#include <QStyledItemDelegate>

// Paints the rows of the subscriber tree: a group row with its open/closed mark and its counters
// (registered in green, then "/" and all members, or all members alone), a subscriber row with its
// state icon, the dispatcher's own rows in bold. Row sizes are the base delegate's.
class UserListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit UserListItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Colours of a row in a state (selected wins over the mouse); `background` is the option's own
    // brush, kept when the row is neither.
    struct RowLook
    {
        QBrush background;
        QColor text;
        QColor counter;
    };
    static RowLook rowLook(QStyle::State state, const QBrush &background);

    // Where the parts of a row go, for the row's rectangle and the width its counters take
    // (0 for a subscriber row).
    struct RowLayout
    {
        QRect stripe;     // left of a subscriber inside a group; empty at the top level
        QRect focusFrame; // drawn with a 2 px pen
        QRect content;    // the counters are right-aligned in it
        QRect icon;
        QRect text;
    };
    static RowLayout rowLayout(const QRect &row, bool insideGroup, int counterWidth);

    // The counter texts of a group row: the registered count (empty when not shown) and, after it,
    // the count of all members.
    struct GroupCounter
    {
        QString registered;
        QString all;
    };
    static GroupCounter groupCounter(int members, int registered, bool showRegistered);

private:
    QIcon branchClosedIcon;
    QIcon branchOpenIcon;
};
