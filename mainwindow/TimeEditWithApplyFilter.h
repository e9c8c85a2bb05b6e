// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimeEdit>

// A record-filter time editor that reports Return and Enter after handling them itself.
class TimeEditWithApplyFilter : public QTimeEdit
{
    Q_OBJECT
public:
    TimeEditWithApplyFilter();

signals:
    void ApplyFilterByEnterPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
