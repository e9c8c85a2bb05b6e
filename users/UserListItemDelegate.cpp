// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserListItemDelegate.h"

#include "Globals.h"
#include "Look.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTreeView>

namespace {
// Horizontal measures of a row, in pixels.
constexpr int kMargin = 13;    // stripe width, right margin, gap before the icon, after the counters
constexpr int kIconWidth = 24; // the view's icon size
constexpr int kTextGap = 8;    // between the icon and the name
} // namespace

// Both branch marks are loaded once here from the resources and reused at every paint of a group
// row.
UserListItemDelegate::UserListItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent), branchClosedIcon(QStringLiteral(":/Data/branch-closed.png")),
      branchOpenIcon(QStringLiteral(":/Data/branch-open.png"))
{
}

// Selected is tested first, so a selected row under the mouse keeps the selected colours; a row
// that is neither keeps the option's own background brush.
UserListItemDelegate::RowLook UserListItemDelegate::rowLook(QStyle::State state, const QBrush &background)
{
    if (state & QStyle::State_Selected)
        return {QBrush(Look::subscriberSelected()), Look::subscriberTextSelected(),
                Look::subscriberCounterSelected()};
    if (state & QStyle::State_MouseOver)
        return {QBrush(Look::subscriberHover()), Look::subscriberText(), Look::subscriberCounter()};
    return {background, Look::subscriberText(), Look::subscriberCounter()};
}

// Example, a row from x 0 to 199 inside a group with counterWidth 30: stripe x 0–12, focus frame x
// 14–198, content x 13–186, icon x 26–49, text x 57–169.
UserListItemDelegate::RowLayout UserListItemDelegate::rowLayout(const QRect &row, bool insideGroup,
                                                                int counterWidth)
{
    RowLayout layout;
    QRect content = row;
    if (insideGroup) {
        layout.stripe = QRect(content.left(), content.top(), kMargin, content.height());
        content.setLeft(content.left() + kMargin);
    }
    // The frame is taken before the right margin comes off, so it reaches almost to the row's
    // right edge.
    layout.focusFrame = content.adjusted(1, 1, -1, -1);
    content.setRight(content.right() - kMargin);
    layout.content = content;
    layout.icon = QRect(content.left() + kMargin, content.top(), kIconWidth, content.height());
    layout.text = row.adjusted(layout.icon.right() + kTextGap, 0, -counterWidth, 0);
    return layout;
}

// Example: 5 members and 3 registered give "3" and "/5", drawn together as 3/5; with the setting
// off they give an empty text and "5".
UserListItemDelegate::GroupCounter UserListItemDelegate::groupCounter(int members, int registered,
                                                                      bool showRegistered)
{
    if (!showRegistered)
        return {QString(), QString::number(members)};
    return {QString::number(registered), QLatin1Char('/') + QString::number(members)};
}

void UserListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const QAbstractItemModel *model = index.model();
    if (!model)
        return;
    const QRect &row = option.rect;
    const RowLook look = rowLook(option.state, option.backgroundBrush);
    const bool group = model->rowCount(index) > 0;

    // Pen, brush and font changes below stay inside this save/restore pair.
    painter->save();
    painter->fillRect(row, look.background);
    painter->setPen(
        QPen(QBrush(Look::subscriberSeparator()), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawLine(row.bottomLeft(), row.bottomRight());

    GroupCounter counter;
    const QFont counterFont = Look::subscriberCounterFont(option.font);
    int allWidth = 0;
    int counterWidth = 0;
    if (group) {
        // match() searches only the direct rows of this group, since no recursive flag is given,
        // and -1 returns every hit, so this counts its registered members.
        const int registered =
            model->match(model->index(0, 0, index), UserListModel::RegisteredRole, true, -1, Qt::MatchExactly)
                .size();
        // Read at every paint: a change of the setting shows at the next repaint.
        counter = groupCounter(model->rowCount(index), registered, config.ShowNumRegistered);
        const QFontMetrics metrics(counterFont);
        allWidth = metrics.horizontalAdvance(counter.all);
        // The counters take both texts plus kMargin, and the name's text stops that far short of
        // the row's right edge.
        counterWidth = allWidth + metrics.horizontalAdvance(counter.registered) + kMargin;
    }
    // Only a row whose parent is valid, a subscriber inside a group, gets the left stripe.
    const RowLayout layout = rowLayout(row, index.parent().isValid(), counterWidth);

    if (!layout.stripe.isEmpty())
        painter->fillRect(layout.stripe, Look::subscriberGroupStripe());
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(QBrush(Look::subscriberFocusFrame()), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(layout.focusFrame);
    }
    if (group) {
        painter->setFont(counterFont);
        painter->setPen(look.counter);
        painter->drawText(layout.content, Qt::AlignRight | Qt::AlignVCenter, counter.all);
        if (!counter.registered.isEmpty()) {
            painter->setPen(Look::subscriberRegisteredCounter());
            // Drawn in the content shortened by the width of the members text, so the registered
            // count ends where "/5" begins.
            painter->drawText(layout.content.adjusted(0, 0, -allWidth, 0), Qt::AlignRight | Qt::AlignVCenter,
                              counter.registered);
        }
    }

    QIcon icon;
    if (group) {
        const auto *tree = qobject_cast<const QTreeView *>(option.widget);
        // A tree view knows whether the group is open; any other view falls back to the option's
        // open flag.
        const bool expanded = tree ? tree->isExpanded(index) : bool(option.state & QStyle::State_Open);
        icon = expanded ? branchOpenIcon : branchClosedIcon;
    } else {
        icon = index.data(Qt::DecorationRole).value<QIcon>();
    }
    icon.paint(painter, layout.icon, Qt::AlignCenter);

    // Only a subscriber row carrying the dispatcher's own address gets the own name font; a group
    // row with that name does not.
    const bool own = index.data(UserListModel::UriRole).toString() == dispatcherUri && !group;
    const QFont nameFont = Look::subscriberNameFont(option.font, own);
    painter->setFont(nameFont);
    painter->setPen(look.text);
    // The name is cut with an ellipsis to the width left between the icon and the counters.
    const QString name = QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideRight, layout.text.width());
    painter->drawText(layout.text, Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->restore();
}
