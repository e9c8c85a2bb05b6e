// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QRect>
#include <QStyledItemDelegate>

// Paints one conference: background by selection, hover and whether the server runs it, the
// conference icon, the name elided to fit, and the member count at the right.
class ConferenceListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Where the parts of a row go.
    struct Layout
    {
        QRect icon;
        QRect name;
        QRect count;      // the count is right-aligned in it
        QString nameText; // the display text, elided at the right to fit
    };

    explicit ConferenceListItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static Layout layout(const QRect &row, const QFont &font, const QString &name, int count);
    // The font of the member count, made from the row's font.
    static QFont countFont(const QFont &font);

private:
    QIcon icon;
    QIcon whiteIcon;
};
