// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

// The console's main window (placeholder until the window is built).
class MainAppFrameWindow3 : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainAppFrameWindow3(QWidget *parent = nullptr) : QMainWindow(parent) {}
};
