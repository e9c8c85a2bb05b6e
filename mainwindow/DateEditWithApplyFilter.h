// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateEdit>

// A record-filter date editor that reports Return and Enter after handling them itself.
class DateEditWithApplyFilter : public QDateEdit
{
    Q_OBJECT
public:
    DateEditWithApplyFilter();

signals:
    void ApplyFilterByEnterPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
