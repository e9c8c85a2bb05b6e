# SPDX-License-Identifier: GPL-3.0-or-later
"""The application icon and the two group arrows."""
import math

from pngkit import ACCENT, coverage, ico, png, segment_distance, write


def chevron(size, up, colour=(0x7A, 0x7A, 0x7A)):
    mid = size / 2.0
    top, bottom = size * 0.33, size * 0.67
    if up:
        points = [(size * 0.2, bottom), (mid, top), (size * 0.8, bottom)]
    else:
        points = [(size * 0.2, top), (mid, bottom), (size * 0.8, top)]
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            d = min(segment_distance(px, py, *points[0], *points[1]), segment_distance(px, py, *points[1], *points[2]))
            row.append(colour + (int(255 * coverage(d, 0.9)),))
        pixels.append(row)
    return pixels


def badge(size):
    """A blue disc with a white headset arc: the console's window icon."""
    c = size / 2.0
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            r = math.hypot(px - c, py - c)
            disc = coverage(r - (c - 1), 0.0) if r > c - 1 else 1.0
            # the headband: upper half of a ring
            ring = coverage(abs(r - size * 0.28), size * 0.045) if py <= c + size * 0.02 else 0.0
            # the two ear cups
            cup = 0.0
            for ex in (c - size * 0.28, c + size * 0.28):
                if abs(px - ex) <= size * 0.07 and c - size * 0.02 <= py <= c + size * 0.2:
                    cup = 1.0
            white = max(ring, cup)
            colour = tuple(int(a * (1 - white) + 255 * white) for a in ACCENT)
            row.append(colour + (int(255 * disc),))
        pixels.append(row)
    return pixels



def draw(data_dir):
    write(data_dir, "ArrowGroupOpen.png", png(chevron(15, up=True)))
    write(data_dir, "ArrowGroupClose.png", png(chevron(15, up=False)))
    write(data_dir, "blue.ico", ico([badge(16), badge(32), badge(48)]))
