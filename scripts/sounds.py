# SPDX-License-Identifier: GPL-3.0-or-later
"""The console's compiled-in sounds: the alarm of the warning panel and the SIP sound test's sample."""
import math
import struct
import wave

RATE = 44100


def alarm_samples():
    """A two-tone siren, 1.6 s: 880 Hz and 660 Hz alternating every 0.2 s. The phase runs on across
    the tone changes and the ends fade over 10 ms, so the sound loops without a click."""
    tones = (880.0, 660.0) * 4
    step = int(RATE * 0.2)
    total = step * len(tones)
    fade = RATE // 100
    amplitude = 16000
    out = []
    phase = 0.0
    for n in range(total):
        phase += 2 * math.pi * tones[n // step] / RATE
        envelope = min(1.0, n / fade, (total - 1 - n) / fade)
        out.append(int(round(amplitude * envelope * math.sin(phase))))
    return out


def pcm(samples):
    """16-bit little-endian PCM of the samples."""
    return struct.pack("<%dh" % len(samples), *samples)


def write_wav(path, frames, rate=RATE):
    """A mono 16-bit WAV file of PCM frames (bytes, as pcm() makes them)."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def alarm_wav(path):
    write_wav(path, pcm(alarm_samples()))


def test_tones():
    """Raw 16-bit little-endian mono PCM at 44 100 Hz without a header: three generated tones
    (C5, E5, G5), 0.3 s each with 10 ms linear fades."""
    length = int(RATE * 0.3)
    fade = RATE // 100
    out = []
    for frequency in (523.25, 659.25, 783.99):
        for i in range(length):
            envelope = min(1.0, i / fade, (length - i) / fade)
            out.append(int(12000 * envelope * math.sin(2 * math.pi * frequency * i / RATE)))
    return pcm(out)


def draw(data_dir):
    alarm_wav(f"{data_dir}/alarm.wav")
    with open(f"{data_dir}/toy-mono.raw", "wb") as f:
        f.write(test_tones())
