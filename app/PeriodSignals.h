// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class MainWindow;

// What the sign-in loop announces about its periods, for whoever waits on them (tests).
class PeriodSignals : public QObject
{
    Q_OBJECT
public:
    // The one instance, made on first use.
    static PeriodSignals *instance();

signals:
    // The period's main window is shown and takes the dispatcher's keys.
    void mainWindowShown(MainWindow *window);
};
