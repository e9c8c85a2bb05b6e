// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundTestPlayer.h"

#include <QtDebug>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>
#pragma GCC diagnostic pop

#include <cstring>

namespace {

// State of the looping source filter.
struct LoopState
{
    // Points at the player's own copy of the sample, set by start(); stop() destroys the filter
    // before the player and its copy go.
    const QByteArray *pcm = nullptr;
    int sampleRate = 44100;
    // Stays even and below the even size used by loopProcess, so each copy starts on a whole
    // sample.
    qint64 position = 0; // byte offset into pcm
    // Ticker time in milliseconds of the first processed tick; due samples are counted from it.
    quint64 firstTick = 0;
    quint64 produced = 0; // samples sent so far
    bool started = false;
};

void loopInit(MSFilter *f)
{
    // Freed in loopUninit when the filter is destroyed.
    f->data = new LoopState;
}
void loopUninit(MSFilter *f)
{
    delete static_cast<LoopState *>(f->data);
}

// Sends the samples due by this tick, so the output keeps real-time pace whatever the tick length.
void loopProcess(MSFilter *f)
{
    auto *s = static_cast<LoopState *>(f->data);
    // An odd last byte is dropped, since samples are two bytes each; a sample of fewer than two
    // bytes sends nothing.
    const qint64 size = s->pcm->size() & ~qint64(1);
    if (size == 0)
        return;
    if (!s->started) {
        s->started = true;
        s->firstTick = f->ticker->time;
    }
    // Samples due by the end of this tick: at 44100 Hz with 10 ms ticks, the first tick gives 441
    // and the next gives 882, so 441 new samples (882 bytes) are sent.
    const quint64 due =
        (f->ticker->time - s->firstTick + f->ticker->interval) * quint64(s->sampleRate) / 1000;
    if (due <= s->produced)
        return;
    const size_t bytes = size_t(due - s->produced) * 2;
    mblk_t *m = allocb(bytes, 0);
    size_t done = 0;
    while (done < bytes) {
        // The copy wraps at the sample's end: with size 1000, position 800 and 882 bytes due, 200
        // bytes are copied, position returns to 0, then 682 more follow.
        const size_t chunk = std::min(bytes - done, size_t(size - s->position));
        memcpy(m->b_wptr + done, s->pcm->constData() + s->position, chunk);
        done += chunk;
        s->position = (s->position + qint64(chunk)) % size;
    }
    m->b_wptr += bytes;
    ms_queue_put(f->outputs[0], m);
    s->produced = due;
}

MSFilterMethod loopMethods[] = {{0, nullptr}};

// No inputs, one output; only init, process and uninit are set.
MSFilterDesc loopDesc = {MS_FILTER_PLUGIN_ID,
                         "DispatcherLoopSource",
                         "Loops a PCM sample",
                         MS_FILTER_OTHER,
                         nullptr,
                         0,
                         1,
                         loopInit,
                         nullptr,
                         loopProcess,
                         nullptr,
                         loopUninit,
                         loopMethods,
                         0};

} // namespace

SoundTestPlayer::SoundTestPlayer(MSFactory *f, const QByteArray &samples, int rate)
    : factory(f), pcm(samples), sampleRate(rate)
{
}

SoundTestPlayer::~SoundTestPlayer()
{
    stop();
}

bool SoundTestPlayer::start(MSSndCard *card)
{
    // A second start first tears down the graph of the first.
    stop();
    const QByteArray deviceName(ms_snd_card_get_name(card));
    writer = ms_snd_card_create_writer(card);
    if (!writer) {
        qCritical().noquote() << "CPJSIPSUA::startSoundTest(): cannot create sound player port:"
                              << deviceName;
        return false;
    }
    // The filter's init has already made its LoopState, which is filled in next.
    source = ms_factory_create_filter_from_desc(factory, &loopDesc);
    auto *state = static_cast<LoopState *>(source->data);
    state->pcm = &pcm;
    state->sampleRate = sampleRate;

    int rate = sampleRate;
    int channels = 1;
    // The writer is asked for the sample's rate in mono, then asked which rate it really uses.
    ms_filter_call_method(writer, MS_FILTER_SET_SAMPLE_RATE, &rate);
    ms_filter_call_method(writer, MS_FILTER_SET_NCHANNELS, &channels);
    int cardRate = sampleRate;
    ms_filter_call_method(writer, MS_FILTER_GET_SAMPLE_RATE, &cardRate);
    MSFilter *last = source;
    // For example a 44100 Hz sample on a card held at 48000 Hz goes through a resampler.
    if (cardRate != sampleRate) {
        // The card keeps its own rate: convert the sample to it.
        resampler = ms_factory_create_filter(factory, MS_RESAMPLE_ID);
        ms_filter_call_method(resampler, MS_FILTER_SET_SAMPLE_RATE, &rate);
        ms_filter_call_method(resampler, MS_FILTER_SET_OUTPUT_SAMPLE_RATE, &cardRate);
        ms_filter_call_method(resampler, MS_FILTER_SET_NCHANNELS, &channels);
        ms_filter_link(source, 0, resampler, 0);
        last = resampler;
    }
    ms_filter_link(last, 0, writer, 0);
    ticker = ms_ticker_new();
    ms_ticker_set_name(ticker, "Sound test");
    // Attaching to the source starts the graph; on failure stop() undoes the filters and links
    // made so far.
    if (ms_ticker_attach(ticker, source) != 0) {
        qCritical().noquote() << "CPJSIPSUA::startSoundTest(): cannot connect file port to the sound player:"
                              << deviceName;
        stop();
        return false;
    }
    return true;
}

void SoundTestPlayer::stop()
{
    if (ticker) {
        // Detached first so that no tick processes the filters while they are unlinked and
        // destroyed.
        ms_ticker_detach(ticker, source);
        ms_ticker_destroy(ticker);
        ticker = nullptr;
    }
    // Unlinking follows the graph start() built, with or without the resampler.
    if (source && resampler) {
        ms_filter_unlink(source, 0, resampler, 0);
        ms_filter_unlink(resampler, 0, writer, 0);
    } else if (source && writer) {
        ms_filter_unlink(source, 0, writer, 0);
    }
    // Each pointer is nulled, so stop() may be called again, as start() and the destructor do.
    for (MSFilter **f : {&source, &resampler, &writer}) {
        if (*f)
            ms_filter_destroy(*f);
        *f = nullptr;
    }
}
