#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the recordings of the try-out's sample network (test support: never compiled into the
# console). Reads "<file name> <seconds>" lines, as `freeswitch_standin --sample-recordings` lists
# them, and writes each file into the folder given: 8000 Hz mono 16-bit WAV, exactly that long, with
# voices taking turns (syllable-like tones of a pitch of their own, words and pauses between them).
#   freeswitch_standin --sample-recordings | scripts/sample-recordings.py FOLDER
import math
import os
import random
import sys

import sounds

RATE = 8000


def syllable(pitch, seconds, brightness):
    """One voiced syllable: a few harmonics of the pitch, rising and falling softly."""
    n = int(RATE * seconds)
    attack, release = RATE * 15 // 1000, RATE * 40 // 1000
    weights = [1.0, 0.6 * brightness, 0.4 * brightness, 0.25, 0.15]
    out = []
    for i in range(n):
        envelope = min(1.0, i / attack, (n - 1 - i) / release)
        glide = pitch * (1.0 + 0.08 * math.sin(math.pi * i / n))
        phase = 2 * math.pi * glide * i / RATE
        value = sum(w * math.sin((k + 1) * phase) for k, w in enumerate(weights))
        out.append(int(5000 * envelope * envelope * value))
    return sounds.pcm(out)


def voices(rng):
    """Two to four speakers, each with a handful of syllables of its own."""
    speakers = []
    for _ in range(rng.randint(2, 4)):
        pitch = rng.uniform(95, 240)
        speakers.append(
            [syllable(pitch * rng.uniform(0.85, 1.2), rng.uniform(0.12, 0.28), rng.uniform(0.5, 1.0))
             for _ in range(6)])
    return speakers


def silence(seconds):
    return b"\0\0" * int(RATE * seconds)


def recording(name, seconds):
    rng = random.Random(name)
    speakers = voices(rng)
    wanted = RATE * seconds * 2
    parts, size, turn = [], 0, 0
    while size < wanted:
        # A turn of speech: words of a few syllables, short gaps within a word, longer between words.
        bank = speakers[turn % len(speakers)]
        for _ in range(rng.randint(3, 12)):
            for _ in range(rng.randint(1, 4)):
                parts.append(rng.choice(bank))
                parts.append(silence(rng.uniform(0.02, 0.06)))
            parts.append(silence(rng.uniform(0.1, 0.3)))
        parts.append(silence(rng.uniform(0.4, 1.2)))
        size = sum(len(p) for p in parts)
        turn += rng.randint(1, len(speakers) - 1)
    frames = b"".join(parts)[:wanted]
    return frames + b"\0" * (wanted - len(frames))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: sample-recordings.py FOLDER < list of '<file name> <seconds>'")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        name, seconds = words[0], int(words[1])
        if os.path.basename(name) != name or not name.endswith(".wav"):
            sys.exit("not a file name of this folder: " + name)
        sounds.write_wav(os.path.join(folder, name), recording(name, seconds), RATE)


if __name__ == "__main__":
    main()
