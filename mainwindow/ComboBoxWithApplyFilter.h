// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

// A record-filter combo box that reports Return and Enter after handling them itself.
class ComboBoxWithApplyFilter : public QComboBox
{
    Q_OBJECT
public:
    ComboBoxWithApplyFilter();

signals:
    void ApplyFilterByEnterPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
