#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the application icon and the two group arrows into Data/ (standard library only).
import math
import os
import struct
import zlib

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Data")
ACCENT = (0x29, 0x8F, 0xCC)


def coverage(distance, half_width):
    """Anti-aliased coverage of a stroke of the given half width."""
    return max(0.0, min(1.0, half_width + 0.5 - distance))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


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


def png(pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """A Windows icon with 32-bit BMP entries (readable by every icon reader)."""
    entries, blobs = b"", b""
    offset = 6 + 16 * len(images)
    for pixels in images:
        size = len(pixels)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        xor = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(pixels) for p in row)
        mask_row = ((size + 31) // 32) * 4
        mask = b"\x00" * (mask_row * size)
        blob = header + xor + mask
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        blobs += blob
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + blobs


def main():
    with open(os.path.join(DATA, "ArrowGroupOpen.png"), "wb") as f:
        f.write(png(chevron(15, up=True)))
    with open(os.path.join(DATA, "ArrowGroupClose.png"), "wb") as f:
        f.write(png(chevron(15, up=False)))
    with open(os.path.join(DATA, "blue.ico"), "wb") as f:
        f.write(ico([badge(16), badge(32), badge(48)]))


if __name__ == "__main__":
    main()
