// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QRect>
#include <QStaticText>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QLabel;
class QMovie;

// Paints one member: a colour strip and background by call state, the telephone mark of a member
// reached through the gateway, the microphone or recall icon (the calling animation while the call
// is being placed), the hang-up icon under the mouse, and the name (bold on the console's own row).
class ConferenceParticipantsItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The places of a row's parts, shared by painting and by the view's click zones.
    struct Geometry
    {
        QRect strip;      // the colour strip at the left edge
        QRect background; // the rest of the row above the separator
        QRect telephone;  // the telephone mark of a gateway member
        QRect text;       // where the name goes
        QRect stateIcon;  // microphone, recall icon or calling animation
        QRect hangUp;     // the hang-up icon
    };
    enum class StateIcon
    {
        None,
        Animation,
        MicrophoneActive,
        Microphone,
        MicrophoneDisabled,
        Recall
    };

    explicit ConferenceParticipantsItemDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static Geometry geometry(const QRect &row, bool pstn);
    // The part of an icon's place that takes clicks: a band 24 pixels high centred in it (all of it
    // in a lower row).
    static QRect clickBand(const QRect &iconPlace);
    static StateIcon stateIcon(int state, bool canSpeak, bool talking, bool hovered);
    // Whether a row in this state shows the calling animation.
    static bool showsAnimation(int state);

    // The one animation every calling or ringing row shows.
    QMovie *animation() const { return movie; }

private:
    // A name as painted: elided to a width, in the row's font, bold or not.
    struct NameKey
    {
        QString name;
        int width;
        bool bold;
        bool operator==(const NameKey &other) const
        {
            return width == other.width && bold == other.bold && name == other.name;
        }
        friend uint qHash(const NameKey &key, uint seed = 0)
        {
            return qHash(key.name, seed) ^ uint(key.width) ^ (key.bold ? 0x80000000u : 0u);
        }
    };

    // The name elided and laid out once for each name, width and font: a busy conference repaints
    // its rows many times a second, and laying text out is most of a row's painting.
    const QStaticText &nameText(const QFont &rowFont, const NameKey &key) const;
    void showAnimation(const QModelIndex &index, const Geometry &parts, const QRect &row) const;
    void hideAnimation(const QModelIndex &index) const;
    const QIcon &icon(StateIcon which) const;

    QIcon micActiveIcon;
    QIcon micIcon;
    QIcon micDisabledIcon;
    QIcon hangUpIcon;
    QIcon recallIcon;
    QIcon telephoneIcon;
    QMovie *movie;
    QAbstractItemView *view;
    mutable QFont namesFont;
    mutable QHash<NameKey, QStaticText> names;
};
