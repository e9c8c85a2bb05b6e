// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Window-wide shortcuts of the main window: Alt+F (or Meta+F) shows or hides the group of all
// subscribers, Ctrl+Q ends the program.
class WindowShortcuts : public QObject
{
    Q_OBJECT
public:
    explicit WindowShortcuts(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void ShowHideAllUsersGroup();
    void quit();
};
