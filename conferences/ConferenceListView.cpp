// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConferenceListView.h"

#include "ConferenceListItemDelegate.h"
#include "ConferenceListModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDebug>
#include <QMenu>

// The menu is parented to the view and the action to the menu; copyName relies on that parent to
// find the menu and read its title.
ConferenceListView::ConferenceListView(QWidget *parent) : QListView(parent), menu(new QMenu(this))
{
    setObjectName(QStringLiteral("conferenceList"));
    menu->setObjectName(QStringLiteral("conferenceMenu"));
    QAction *copy = new QAction(QStringLiteral("Копировать имя конференции"), menu);
    copy->setObjectName(QStringLiteral("copyConferenceName"));
    menu->addAction(copy);
    connect(copy, &QAction::triggered, this, &ConferenceListView::copyName);

    setViewMode(QListView::ListMode);
    setIconSize(QSize(24, 24));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    // Rows are all of one size: the rows are laid out without asking the delegate about each.
    setUniformItemSizes(true);
    setItemDelegate(new ConferenceListItemDelegate(this));
    setAcceptDrops(true);
    // Only drops are taken; nothing is dragged out of the list.
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(true);
    setMouseTracking(true);
    // With hover set on the viewport, the delegate gets State_MouseOver for the row under the
    // mouse.
    viewport()->setAttribute(Qt::WA_Hover);
}

bool ConferenceListView::selectedConference(QString &name) const
{
    if (!selectionModel())
        return false;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return false;
    // The conference name role, not the display text; with single selection the first index is the
    // only one.
    name = rows.first().data(ConferenceListModel::ConferenceNameRole).toString();
    return true;
}

void ConferenceListView::setModel(QAbstractItemModel *model)
{
    if (model == this->model())
        return;
    // Cuts only this view's own link to the old model's rowsRemoved.
    if (this->model())
        disconnect(this->model(), &QAbstractItemModel::rowsRemoved, this, nullptr);
    // The item view announces its new, empty selection: nothing is selected here yet, so that the
    // selection the window then makes (row 0 current) reaches it whenever it connected.
    settingModel = true;
    QListView::setModel(model);
    settingModel = false;
    if (model)
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ConferenceListView::rowsRemoved);
}

void ConferenceListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex row = indexAt(event->pos());
    if (!row.isValid())
        return;
    // The row's display text becomes the menu title, which copyName copies; a click on an empty
    // spot opens no menu.
    menu->setTitle(row.data(Qt::DisplayRole).toString());
    menu->exec(viewport()->mapToGlobal(event->pos()));
}

void ConferenceListView::copyName()
{
    const auto *action = qobject_cast<QAction *>(sender());
    const auto *source = action ? qobject_cast<QMenu *>(action->parentWidget()) : nullptr;
    if (!source)
        return;
    // Read when the action fires, so it is the row the menu was last opened on.
    QApplication::clipboard()->setText(source->title(), QClipboard::Clipboard);
}

void ConferenceListView::keepOneSelected()
{
    // Waits while rows are being removed or the model is being set. Also does nothing when there
    // are no rows or a selection already exists.
    if (removing || settingModel || !model() || model()->rowCount(rootIndex()) == 0 || !selectionModel() ||
        selectionModel()->hasSelection())
        return;
    qDebug() << "--> ConferenceListView::selectionChanged(): nothing selected, selecting first";
    setCurrentIndex(model()->index(0, 0, rootIndex()));
}

void ConferenceListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                     const QVector<int> &roles)
{
    // Rows keep their size whatever their data: the list view's own handling would lay every row out
    // again and repaint all of them. Only the changed rows are repainted.
    Q_UNUSED(roles)
    if (topLeft.isValid() && bottomRight.isValid() && isVisible())
        viewport()->update(visualRect(topLeft).united(visualRect(bottomRight)));
}

void ConferenceListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    // The first row inserted into an empty list becomes selected.
    keepOneSelected();
}

void ConferenceListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // Cleared in rowsRemoved once the model has taken the rows out.
    removing = true;
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void ConferenceListView::rowsRemoved()
{
    removing = false;
    keepOneSelected();
}

void ConferenceListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    const QModelIndexList gone = deselected.indexes();
    if (!gone.isEmpty()) {
        if (gone.size() > 1)
            qWarning() << "ConferenceListView::selectionChanged(): deselected more than one item";
        // Emitted before the base handling and before the selection, so the window hears the old
        // row leave before the new one arrives.
        emit itemDeselected(gone.first());
    }
    QListView::selectionChanged(selected, deselected);
    const QModelIndexList chosen = selected.indexes();
    if (!chosen.isEmpty()) {
        if (chosen.size() > 1)
            qWarning() << "ConferenceListView::selectionChanged(): selected more than one item";
        emit itemSelected(chosen.first());
        return;
    }
    // Nothing newly selected, such as after the selected row was deselected: row 0 is selected
    // again unless rows are being removed.
    keepOneSelected();
}
