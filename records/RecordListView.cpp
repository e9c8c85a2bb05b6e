// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordListView.h"

#include "RecordListItemDelegate.h"
#include "RecordListModel.h"

#include <QMouseEvent>
#include <QtDebug>

// The view owns its item delegate through the parent passed to it, so the delegate is freed with
// the view.
RecordListView::RecordListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("recordListView"));
    setViewMode(QListView::ListMode);
    setIconSize(QSize(24, 24));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setItemDelegate(new RecordListItemDelegate(this));
}

void RecordListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // A press on the more-row asks for the next page before the base handler runs; the press still
    // reaches the base handler afterwards.
    if (index.isValid() && index.data(RecordListModel::MoreRole).toBool()) {
        if (auto *records = qobject_cast<RecordListModel *>(model()))
            records->loadNextPage();
        else
            qCritical("RecordListView::mousePressEvent(): cannot get model");
    }
    QListView::mousePressEvent(event);
}

void RecordListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // The base class updates the view's selection state first, so listeners of the signals below
    // see it current.
    QListView::selectionChanged(selected, deselected);
    const QModelIndexList indexes = selected.indexes();
    // An empty selected list means nothing is selected any more, since single selection holds at
    // most one row.
    if (indexes.isEmpty()) {
        emit itemDeselected();
        return;
    }
    // Only the first index is announced.
    emit itemSelected(indexes.first());
    if (indexes.size() > 1)
        qWarning("RecordListView::selectionChanged(): selected more than one item");
}
