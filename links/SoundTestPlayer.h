// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

typedef struct _MSFactory MSFactory;
typedef struct _MSFilter MSFilter;
typedef struct _MSSndCard MSSndCard;
typedef struct _MSTicker MSTicker;

// Loops a raw 16-bit mono PCM sample on one sound card, on a ticker of its own, so that it plays
// independently of calls.
class SoundTestPlayer
{
public:
    SoundTestPlayer(MSFactory *factory, const QByteArray &pcm, int sampleRate);
    ~SoundTestPlayer();

    // Starts on the playback card; false (and a logged reason) on failure.
    bool start(MSSndCard *card);
    void stop();

private:
    MSFactory *factory;
    QByteArray pcm;
    int sampleRate;
    MSTicker *ticker = nullptr;
    MSFilter *source = nullptr;
    MSFilter *resampler = nullptr;
    MSFilter *writer = nullptr;
};
