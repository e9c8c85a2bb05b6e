// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RepaintPacing.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Repaints a window at most once per interval, with everything it was asked to repaint meanwhile: a
// busy server changes the conference lists far more often than anybody can see, and each repaint costs
// much the same whether it shows one change or many. A change after a quiet interval is painted at
// once (`RepaintPacing`). Parts the platform exposes are painted at once as before.
class PacedRepaint : public QObject
{
public:
    // Changes are on screen well within a frame.
    static constexpr int defaultIntervalMs = 8;

    explicit PacedRepaint(QWidget *window, int intervalMs = defaultIntervalMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void repaintNow();
    qint64 microseconds() const;

    QWidget *window;
    RepaintPacing pacing;
    QElapsedTimer clock;
    QTimer timer;
    bool repainting = false;
};
