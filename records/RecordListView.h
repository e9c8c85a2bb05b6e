// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListView>

// The list of records on the records page. A press on the more-row asks the model for the next page;
// the selected record is announced by itemSelected, an empty selection by itemDeselected.
class RecordListView : public QListView
{
    Q_OBJECT
public:
    explicit RecordListView(QWidget *parent = nullptr);

signals:
    void itemSelected(QModelIndex index);
    void itemDeselected();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
};
