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
    // Root mean square of the samples recorded since the last call (0 when none).
    double takeRms();

private:
    QProcess process;
    QString source;
};
