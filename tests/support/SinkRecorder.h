// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>

// Records what a PulseAudio sink plays (its monitor source) as 16-bit mono samples at 8 kHz.
class SinkRecorder
{
public:
    explicit SinkRecorder(const QString &monitorSource);
    ~SinkRecorder();
    bool start();
    // The level of what was recorded since the last call: the median of the root mean squares of
    // its 20 ms blocks (0 when less than one block came).
    double takeRms();
    // The level over a window of about one second from now.
    double levelOver();
    // Waits (at most timeoutMs) until the level is above (or below) threshold; says which level it
    // saw last when it does not.
    bool levelReaches(bool above, double threshold, int timeoutMs = 15000);

private:
    QProcess process;
    QString source;
};
