// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QStringList>
#include <QStyledItemDelegate>

class QDateTime;

// Paints a record as one line: the icon of a conference or a conversation, the title, and the start
// and end at the right, each as a date above a time. The more-row is the single word "Еще...".
class RecordListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit RecordListItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // What a row is painted with in a state.
    struct Colours
    {
        QColor background;
        QColor title;
        QColor dates;
        QColor more;
    };
    static Colours colours(bool selected, bool hovered);

    // The two lines of a date column: the moment's date and time in local time, in the system
    // locale's short formats.
    static QStringList dateLines(const QDateTime &moment);

    // The more-row's text.
    static QString moreText() { return QStringLiteral("Еще..."); }

private:
    QIcon conferenceIcon;
    QIcon conferenceIconSelected;
    QIcon callIcon;
    QIcon callIconSelected;
};
