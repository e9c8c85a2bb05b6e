// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <functional>

// The clock of a running playback: milliseconds since it was last restarted, on a monotonic clock.
// Tests replace the clock's source to move time on by hand.
class PlaybackClock
{
public:
    using Source = std::function<qint64()>;

    void restart()
    {
        started = now();
        running = true;
    }
    // Milliseconds since the last restart; 0 before the first.
    qint64 elapsed() const { return running ? now() - started : 0; }

    // Milliseconds on the clock all playback clocks read; an empty source restores the monotonic one.
    static qint64 now();
    static void setSourceForTesting(Source source);

private:
    qint64 started = 0;
    bool running = false;
};
