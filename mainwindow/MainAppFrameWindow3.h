// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Globals.h"

#include <QMainWindow>
#include <QThread>

// The console's main window (placeholder until the window is built).
class MainAppFrameWindow3 : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainAppFrameWindow3(QWidget *parent = nullptr) : QMainWindow(parent)
    {
        restartRequested = 0;
        setWindowTitle(QStringLiteral("Velmar-Didididezu-830"));
    }

    // The SSH worker's thread; the entry point ends it when the event loop stops without a close.
    QThread sshThread;
};
