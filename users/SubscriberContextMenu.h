// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>
#include <QPersistentModelIndex>

// The context menu of a subscriber row: it remembers the row it was opened on, and forgets it when
// the model drops that row.
class SubscriberContextMenu : public QMenu
{
    Q_OBJECT
public:
    explicit SubscriberContextMenu(QWidget *parent = nullptr) : QMenu(parent) {}

    QModelIndex index() const { return persistentIndex; }
    void setIndex(const QModelIndex &index) { persistentIndex = index; }

private:
    QPersistentModelIndex persistentIndex;
};
