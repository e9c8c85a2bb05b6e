// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConferenceParticipantsItemDelegate.h"

#include "ConferenceParticipantsModel.h"
#include "Globals.h"
#include "Look.h"
#include "RowPainting.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLabel>
#include <QMovie>
#include <QPainter>

namespace {
const int kStripWidth = 8;
const int kTextIndent = 17; // from the strip to the text area
const int kIconWidth = 24;  // hang-up icon, telephone mark, click bands
const int kStateIconWidth = 25;
const int kMargin = 13; // right of the hang-up icon and between the two icons
const int kTelephoneTextShift = 32;
} // namespace

// Each icon is loaded once. The single movie belongs to the delegate and is shared by every
// calling row's label.
ConferenceParticipantsItemDelegate::ConferenceParticipantsItemDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view), micActiveIcon(QStringLiteral(":/Data/mic-small-active.png")),
      micIcon(QStringLiteral(":/Data/mic-small.png")),
      micDisabledIcon(QStringLiteral(":/Data/mic-small-disabled.png")),
      hangUpIcon(QStringLiteral(":/Data/DisconnectUser.png")),
      recallIcon(QStringLiteral(":/Data/recall.png")),
      telephoneIcon(QStringLiteral(":/Data/TelephoneCallSmall.png")),
      movie(new QMovie(QStringLiteral(":/Data/call-anim.gif"), QByteArray(), this)), view(view)
{
}

ConferenceParticipantsItemDelegate::Geometry ConferenceParticipantsItemDelegate::geometry(const QRect &row,
                                                                                          bool pstn)
{
    // Example: row (0,0,300,40) through the gateway gives height 39 and the strip over x 0 to 8.
    // The hang-up icon is at x 263 (300−13−24) and the state icon at 225 (263−13−25). The
    // telephone mark starts at 25 (0+8+17), and the name at 57, 168 wide.
    Geometry g;
    const int top = row.top();
    const int height = qMax(0, row.height() - 1); // the bottom pixel is the separator's
    const int right = row.left() + row.width();   // one past the last column
    g.strip = QRect(row.left(), top, kStripWidth, height);
    g.background = QRect(row.left() + kStripWidth, top, qMax(0, row.width() - kStripWidth), height);
    g.hangUp = QRect(right - kMargin - kIconWidth, top, kIconWidth, height);
    g.stateIcon = QRect(g.hangUp.left() - kMargin - kStateIconWidth, top, kStateIconWidth, height);
    const int textLeft = row.left() + kStripWidth + kTextIndent;
    g.telephone = pstn ? QRect(textLeft, top, kIconWidth, height) : QRect();
    const int nameLeft = pstn ? textLeft + kTelephoneTextShift : textLeft;
    // qMax keeps the width from going negative on a row so narrow that the icons reach past where
    // the name starts.
    g.text = QRect(nameLeft, top, qMax(0, g.stateIcon.left() - nameLeft), height);
    return g;
}

QRect ConferenceParticipantsItemDelegate::clickBand(const QRect &iconPlace)
{
    if (iconPlace.height() <= kIconWidth)
        return iconPlace;
    // Example: a place 39 high gives a band from top+7 ((39−24)/2), 24 high.
    return QRect(iconPlace.left(), iconPlace.top() + (iconPlace.height() - kIconWidth) / 2, iconPlace.width(),
                 kIconWidth);
}

ConferenceParticipantsItemDelegate::StateIcon
ConferenceParticipantsItemDelegate::stateIcon(int state, bool canSpeak, bool talking, bool hovered)
{
    switch (state) {
    case ConferenceParticipantsModel::Calling:
    case ConferenceParticipantsModel::Ringing:
        return StateIcon::Animation;
    case ConferenceParticipantsModel::InConference:
        if (!canSpeak)
            return StateIcon::MicrophoneDisabled;
        return talking ? StateIcon::MicrophoneActive : StateIcon::Microphone;
    case 4:
    case ConferenceParticipantsModel::Failed:
    case ConferenceParticipantsModel::Left:
        // The recall icon shows only under the mouse; otherwise the place stays empty.
        return hovered ? StateIcon::Recall : StateIcon::None;
    default:
        return StateIcon::None;
    }
}

bool ConferenceParticipantsItemDelegate::showsAnimation(int state)
{
    // Whether the animation shows depends on the state alone, so the flags are passed as fixed
    // values.
    return stateIcon(state, true, false, false) == StateIcon::Animation;
}

const QIcon &ConferenceParticipantsItemDelegate::icon(StateIcon which) const
{
    // Returned for None and Animation; painting an empty icon draws nothing.
    static const QIcon none;
    switch (which) {
    case StateIcon::MicrophoneActive:
        return micActiveIcon;
    case StateIcon::Microphone:
        return micIcon;
    case StateIcon::MicrophoneDisabled:
        return micDisabledIcon;
    case StateIcon::Recall:
        return recallIcon;
    case StateIcon::None:
    case StateIcon::Animation:
        break;
    }
    return none;
}

void ConferenceParticipantsItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    const QRect row = option.rect;
    const int state = index.data(ConferenceParticipantsModel::StateRole).toInt();
    const bool hovered = option.state & QStyle::State_MouseOver;
    const Geometry parts = geometry(row, index.data(ConferenceParticipantsModel::PstnRole).toBool());
    const Look::MemberColours colours = Look::memberColours(state);

    // Brackets the font and pen changes below, so the view's painter is left as it came.
    painter->save();
    RowPainting::paintSeparator(painter, row);
    painter->fillRect(parts.background, hovered ? colours.hovered : colours.background);
    painter->fillRect(parts.strip, colours.strip);
    if (parts.telephone.isValid())
        telephoneIcon.paint(painter, parts.telephone, Qt::AlignCenter);
    if (option.state & QStyle::State_HasFocus)
        RowPainting::paintFocusFrame(painter, row);

    const StateIcon mark = stateIcon(state, index.data(ConferenceParticipantsModel::CanSpeakRole).toBool(),
                                     index.data(ConferenceParticipantsModel::TalkingRole).toBool(), hovered);
    // The animation is a label widget the view places over the row, so painting only adds it or
    // takes it away.
    if (mark == StateIcon::Animation) {
        showAnimation(index, parts, row);
    } else {
        hideAnimation(index);
        // Also takes away a label left over from when this row was calling.
        icon(mark).paint(painter, parts.stateIcon, Qt::AlignCenter);
    }
    if (hovered)
        hangUpIcon.paint(painter, parts.hangUp, Qt::AlignCenter);

    // Bold on the console's own row. Width and boldness are in the key because each changes the
    // elided text.
    const NameKey key{index.data(Qt::DisplayRole).toString(), parts.text.width(),
                      index.data(ConferenceParticipantsModel::UriRole).toString() == dispatcherUri};
    const QStaticText &name = nameText(option.font, key);
    QFont font = option.font;
    font.setBold(key.bold);
    painter->setFont(font);
    painter->setPen(colours.text);
    // Left-aligned and centred vertically, as drawText would place it.
    painter->drawStaticText(
        QPointF(parts.text.left(), parts.text.top() + (parts.text.height() - name.size().height()) / 2),
        name);
    painter->restore();
}

const QStaticText &ConferenceParticipantsItemDelegate::nameText(const QFont &rowFont,
                                                                const NameKey &key) const
{
    // A new font invalidates every layout; clearing past 1000 entries keeps the cache bounded.
    if (rowFont != namesFont || names.size() > 1000) {
        names.clear();
        namesFont = rowFont;
    }
    auto it = names.find(key);
    if (it == names.end()) {
        QFont font = rowFont;
        font.setBold(key.bold);
        // Measured in the same bold or regular font it is painted in, so the ellipsis falls where
        // the text area ends.
        QStaticText text(QFontMetrics(font).elidedText(key.name, Qt::ElideRight, key.width));
        text.setTextFormat(Qt::PlainText);
        // Laid out once here, so drawStaticText does not lay it out on each paint.
        text.prepare(QTransform(), font);
        it = names.insert(key, text);
    }
    return *it;
}

void ConferenceParticipantsItemDelegate::showAnimation(const QModelIndex &index, const Geometry &parts,
                                                       const QRect &row) const
{
    // A label is already over this row; the movie is set only if it differs.
    if (auto *label = qobject_cast<QLabel *>(view->indexWidget(index))) {
        if (label->movie() != movie)
            label->setMovie(movie);
        return;
    }
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("callingAnimation"));
    // Clicks and hover belong to the row underneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setMovie(movie);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Right padding equals the gap from the state icon's right edge to the row's right edge, so
    // the right-aligned animation sits where the state icon would. Example: row width 300 gives
    // 300−(225+25)=50 pixels.
    label->setStyleSheet(
        QStringLiteral("QLabel { padding-right: %1px; }")
            .arg(row.left() + row.width() - (parts.stateIcon.left() + parts.stateIcon.width())));
    // The view takes ownership of the label.
    view->setIndexWidget(index, label);
    movie->start();
}

void ConferenceParticipantsItemDelegate::hideAnimation(const QModelIndex &index) const
{
    // Only a row that has a widget is touched, so repaints of other rows leave the view alone.
    if (view->indexWidget(index))
        view->setIndexWidget(index, nullptr);
}

QSize ConferenceParticipantsItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row is as high as the others and as wide as the view; the name is elided to what is left
    // beside the fixed parts, so it need not be measured.
    return QSize(kStripWidth + kTextIndent + kStateIconWidth + kMargin + kIconWidth + kMargin,
                 Look::memberRowHeight());
}
