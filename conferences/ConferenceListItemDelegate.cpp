// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConferenceListItemDelegate.h"

#include "ConferenceListModel.h"
#include "Look.h"
#include "RowPainting.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
// Padding before the icon and after the count; layout() adds it to the count's measured width, so
// the name ends just where the right-aligned count begins.
const int kMargin = 13; // before the icon and after the count
const int kIconWidth = 24;
const int kNameGap = 8; // between the icon and the name
} // namespace

ConferenceListItemDelegate::ConferenceListItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent), icon(QStringLiteral(":/Data/menu_conferences.png")),
      whiteIcon(QStringLiteral(":/Data/menu_conferences_white.png"))
{
}

// Both layout() and paint() take the count's font from here, so the width measured for the count
// is the width it is drawn with; only the pixel size differs from the view's font.
QFont ConferenceListItemDelegate::countFont(const QFont &font)
{
    QFont f = font;
    f.setPixelSize(Look::conferenceMemberCountPixelSize());
    return f;
}

// For a row spanning x 0 to 299 whose count "12" measures 14 px: reserved is 27, the count is
// right-aligned up to x 286, the icon spans x 13 to 36, the name starts at 45 and gets 300 - 27 -
// 45 = 228 px.
ConferenceListItemDelegate::Layout ConferenceListItemDelegate::layout(const QRect &row, const QFont &font,
                                                                      const QString &name, int count)
{
    Layout out;
    const int reserved = QFontMetrics(countFont(font)).boundingRect(QString::number(count)).width() + kMargin;
    out.count = row.adjusted(0, 0, -kMargin, 0);
    out.icon = QRect(row.left() + kMargin, row.top(), kIconWidth, row.height());
    const int nameLeft = out.icon.right() + 1 + kNameGap;
    // In a row too narrow for the icon and the count, the width is held at zero instead of going
    // negative.
    out.name = QRect(nameLeft, row.top(), qMax(0, row.right() + 1 - reserved - nameLeft), row.height());
    // Elided to the final name width, so a long name never runs under the count.
    out.nameText = QFontMetrics(font).elidedText(name, Qt::ElideRight, out.name.width());
    return out;
}

void ConferenceListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool active = index.data(ConferenceListModel::ActiveRole).toBool();
    const int count = index.data(ConferenceListModel::NumParticipantsRole).toInt();
    const Layout parts = layout(row, option.font, index.data(Qt::DisplayRole).toString(), count);

    // Fonts and pens are set below; restore() keeps them from reaching whatever the painter draws
    // next.
    painter->save();
    painter->fillRect(row, Look::conferenceBackground(selected, hovered, active));
    RowPainting::paintSeparator(painter, row);
    if (option.state & QStyle::State_HasFocus)
        RowPainting::paintFocusFrame(painter, row);

    painter->setFont(countFont(option.font));
    painter->setPen(Look::conferenceMemberCount(selected));
    painter->drawText(parts.count, Qt::AlignRight | Qt::AlignVCenter, QString::number(count));

    (selected || !active ? whiteIcon : icon).paint(painter, parts.icon, Qt::AlignCenter);

    // Drawn after the icon, which is the white one on selected or inactive rows.
    painter->setFont(option.font);
    painter->setPen(Look::conferenceName(selected));
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter, parts.nameText);
    painter->restore();
}

QSize ConferenceListItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row is as high as the others and as wide as the view; the name is elided to what is left
    // beside the icon and the count, so it need not be measured.
    return QSize(kMargin + kIconWidth + kNameGap + kMargin, Look::conferenceRowHeight());
}
