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

private:
    QProcess process;
    QString source;
};
