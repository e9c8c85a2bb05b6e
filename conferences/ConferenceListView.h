// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListView>

class QMenu;

// The conference list: one row per conference, a drop target for subscribers, and the selected
// conference that every call operation uses. While the model has rows one of them is selected; the
// window hears of every change as a deselection followed by a selection.
class ConferenceListView : public QListView
{
    Q_OBJECT
public:
    explicit ConferenceListView(QWidget *parent = nullptr);

    // The server name of the selected conference (not its display name); false when none is selected.
    bool selectedConference(QString &name) const;

    // Selects nothing by itself: after connecting to the signals, the window makes row 0 current,
    // which selects it. From then on a row stays selected while the model has rows.
    void setModel(QAbstractItemModel *model) override;

signals:
    void itemDeselected(QModelIndex index);
    void itemSelected(QModelIndex index);

public slots:
    // Puts the title of the menu whose action sent this (the display text of the clicked row) on the
    // clipboard.
    void copyName();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

protected slots:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    void rowsRemoved();
    // Selects the first row when none is selected and the model has rows.
    void keepOneSelected();

    QMenu *menu;
    // Rows are being removed: the rows still listed may be the ones going, so a new selection waits
    // until they are gone.
    bool removing = false;
    bool settingModel = false;
};
