// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordListItemDelegate.h"

#include "Look.h"
#include "RecordListModel.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>

namespace {

// Draws one date column (date at the top, time at the bottom, both centred) in the rightmost part of
// `area` that the wider of the two needs, and gives that width back.
int drawDateColumn(QPainter *painter, const QRect &area, const QStringList &lines)
{
    // Each line is measured with the same alignment in the same area, and the wider one sets the
    // column, so the date and the time centre on a common axis.
    int width = 0;
    for (const QString &line : lines)
        width = qMax(width, painter->boundingRect(area, Qt::AlignRight | Qt::AlignVCenter, line).width());
    // The column ends at the area's right edge: with right 299 and width 60 it spans 240..299.
    const QRect column(area.right() - width + 1, area.top(), width, area.height());
    // value() gives an empty string for a missing line, so a short list draws nothing there.
    painter->drawText(column, Qt::AlignHCenter | Qt::AlignTop, lines.value(0));
    painter->drawText(column, Qt::AlignHCenter | Qt::AlignBottom, lines.value(1));
    return width;
}

} // namespace

RecordListItemDelegate::RecordListItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent),
      conferenceIcon(QStringLiteral(":/Data/menu_conferences.png")),
      conferenceIconSelected(QStringLiteral(":/Data/menu_conferences_white.png")),
      callIcon(QStringLiteral(":/Data/TelephoneCallSmall.png")),
      callIconSelected(QStringLiteral(":/Data/units_phonecall_white.png"))
{
}

RecordListItemDelegate::Colours RecordListItemDelegate::colours(bool selected, bool hovered)
{
    // Selection wins over hover: a hovered selected row keeps the selected colours.
    if (selected)
        return {Look::recordSelectedBackground(), Look::recordTitleSelected(), Look::recordDatesSelected(),
                Look::recordMoreSelected()};
    return {hovered ? Look::recordHoverBackground() : Look::recordBackground(), Look::recordTitle(),
            Look::recordDates(), Look::recordMore()};
}

QStringList RecordListItemDelegate::dateLines(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    const QLocale locale = QLocale::system();
    return {locale.toString(local.date(), QLocale::ShortFormat), locale.toString(local.time(), QLocale::ShortFormat)};
}

void RecordListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const Colours colour = colours(selected, option.state & QStyle::State_MouseOver);
    // Both return paths restore, so the painter leaves paint() in the state it came in.
    painter->save();

    painter->fillRect(option.rect, colour.background);
    painter->setPen(QPen(Look::recordSeparator(), 1, Qt::SolidLine));
    // The separator runs along the bottom edge of each row.
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(Look::recordFocusFrame(), 2, Qt::SolidLine));
        // The 2-pixel frame is inset by 1 so it stays inside the row.
        painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
    }

    // The more-row shows only its centred word, with no icon and no dates.
    if (index.data(RecordListModel::MoreRole).toBool()) {
        painter->setPen(colour.more);
        painter->setFont(option.font);
        painter->drawText(option.rect, Qt::AlignCenter, moreText());
        painter->restore();
        return;
    }

    // Layout from the left: 8 px margin, a 24 px icon strip, then the text area 32 px further on,
    // with 3 px top, 4 px bottom and 8 px right insets. For a row spanning x 0..399, the icon
    // covers 8..31 and the text covers 40..391.
    QRect area = option.rect;
    area.setLeft(area.left() + 8);
    QRect iconArea = area;
    iconArea.setWidth(24);
    area.adjust(32, 3, -8, -4);

    QFont datesFont = option.font;
    datesFont.setPixelSize(Look::recordDatesPixelSize);
    painter->setPen(colour.dates);
    painter->setFont(datesFont);
    // The columns are laid out right to left: end, then dash, then start. Each one pulls the
    // area's right edge in by its width plus a gap, so the title gets what is left.
    const int endWidth =
        drawDateColumn(painter, area, dateLines(index.data(RecordListModel::EndTimeRole).toDateTime()));
    area.setRight(area.right() - (endWidth + 8));
    QRect dash;
    // The dash's bounding rectangle comes back in `dash`, which gives its width for the next step.
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("-"), &dash);
    area.setRight(area.right() - (dash.width() + 8));
    const int startWidth =
        drawDateColumn(painter, area, dateLines(index.data(RecordListModel::StartTimeRole).toDateTime()));
    area.setRight(area.right() - (startWidth + 4));

    const bool conference = index.data(RecordListModel::IsConferenceRole).toBool();
    const QIcon &icon = conference ? (selected ? conferenceIconSelected : conferenceIcon)
                                   : (selected ? callIconSelected : callIcon);
    icon.paint(painter, iconArea, Qt::AlignCenter);

    painter->setPen(colour.title);
    painter->setFont(option.font);
    // The title is elided to the width left after the date columns.
    const QString title = QFontMetrics(option.font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                               Qt::ElideRight, area.width());
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->restore();
}
