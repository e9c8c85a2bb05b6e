// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStandardItemModel>

// Paged record list (placeholder until the records backend is built).
class RecordListModel : public QStandardItemModel
{
    Q_OBJECT
public:
    explicit RecordListModel(QObject *parent = nullptr) : QStandardItemModel(parent) {}
};
