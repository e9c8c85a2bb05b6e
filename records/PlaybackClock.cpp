// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackClock.h"

#include <QElapsedTimer>

#include <utility>

namespace {
PlaybackClock::Source &testSource()
{
    // A function-local static starts as an empty function until a test sets one, and an empty
    // function tests false in now().
    static PlaybackClock::Source source;
    return source;
}
} // namespace

qint64 PlaybackClock::now()
{
    if (testSource())
        return testSource()();
    // The timer starts on the first real read, and every clock shares it, so `started` and later
    // readings stay comparable.
    static const QElapsedTimer monotonic = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return monotonic.elapsed();
}

void PlaybackClock::setSourceForTesting(Source source)
{
    testSource() = std::move(source);
}
