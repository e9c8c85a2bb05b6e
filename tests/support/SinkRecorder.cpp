// SPDX-License-Identifier: GPL-3.0-or-later
#include "SinkRecorder.h"

#include <QtEndian>

#include <cmath>

SinkRecorder::SinkRecorder(const QString &monitorSource) : source(monitorSource) {}

SinkRecorder::~SinkRecorder()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool SinkRecorder::start()
{
    process.start(QStringLiteral("parecord"),
                  {QStringLiteral("--device=") + source, QStringLiteral("--raw"),
                   QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
                   QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    return process.waitForStarted(5000);
}

double SinkRecorder::takeRms()
{
    process.waitForReadyRead(100);
    const QByteArray data = process.readAllStandardOutput();
    const int n = data.size() / 2;
    if (n == 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double v = qFromLittleEndian<qint16>(data.constData() + 2 * i);
        sum += v * v;
    }
    return std::sqrt(sum / n);
}
