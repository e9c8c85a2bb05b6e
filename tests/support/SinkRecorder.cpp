// SPDX-License-Identifier: GPL-3.0-or-later
#include "SinkRecorder.h"

#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

SinkRecorder::SinkRecorder(const QString &monitorSource) : source(monitorSource) {}

SinkRecorder::~SinkRecorder()
{
    // Kills a recorder that is still running and waits up to 3 s for it to end.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool SinkRecorder::start()
{
    // Raw 8 kHz mono s16le, the form takeRms() parses as 160-sample blocks.
    process.start(QStringLiteral("parecord"),
                  {QStringLiteral("--device=") + source, QStringLiteral("--raw"),
                   QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
                   QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    return process.waitForStarted(5000);
}

double SinkRecorder::takeRms()
{
    // Waits up to 100 ms for output, then takes everything buffered. What is read here is gone for
    // the next call.
    process.waitForReadyRead(100);
    const QByteArray data = process.readAllStandardOutput();
    // The level of each 20 ms block, then their median: on a loaded machine the sound server
    // under-runs now and then, and the silent blocks it leaves must not pull the level down.
    constexpr int blockSamples = 160;
    // 160 samples at 8 kHz is 20 ms. A trailing partial block, and an odd last byte, are ignored.
    const int n = data.size() / 2;
    std::vector<double> blocks;
    for (int start = 0; start + blockSamples <= n; start += blockSamples) {
        double sum = 0;
        for (int i = start; i < start + blockSamples; ++i) {
            const double v = qFromLittleEndian<qint16>(data.constData() + 2 * i);
            sum += v * v;
        }
        blocks.push_back(std::sqrt(sum / blockSamples));
    }
    if (blocks.empty())
        return 0;
    // With an even count this takes the upper middle: 60 blocks give the 31st smallest.
    const auto middle = blocks.begin() + blocks.size() / 2;
    std::nth_element(blocks.begin(), middle, blocks.end());
    return *middle;
}

double SinkRecorder::levelOver()
{
    // The first read discards what has piled up, so only the next 1.2 s is measured.
    takeRms();
    QTest::qWait(1200);
    return takeRms();
}

bool SinkRecorder::levelReaches(bool above, double threshold, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    double level = 0;
    // The do-while measures at least once, even when timeoutMs is 0.
    do {
        level = levelOver();
        if (above ? level > threshold : level < threshold)
            return true;
    } while (timer.elapsed() < timeoutMs);
    qWarning("%s: level %.1f, wanted %s %.1f", qPrintable(source), level, above ? "above" : "below",
             threshold);
    return false;
}
