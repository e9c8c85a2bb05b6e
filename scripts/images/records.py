# SPDX-License-Identifier: GPL-3.0-or-later
"""The record list and player: the direct-conversation mark on a selected row, play, pause and
stop."""
from pngkit import ACCENT, WHITE, handset, icon, pause, play, png, stop, write

SIZE, GLYPH = 24, 20


def draw(data_dir):
    write(data_dir, "units_phonecall_white.png", png(icon(SIZE, SIZE, 18, handset, WHITE)))
    write(data_dir, "RecordPlay.png", png(icon(SIZE, SIZE, GLYPH, play, ACCENT)))
    write(data_dir, "RecordPause.png", png(icon(SIZE, SIZE, GLYPH, pause, ACCENT)))
    write(data_dir, "RecordStop.png", png(icon(SIZE, SIZE, GLYPH, stop, ACCENT)))
