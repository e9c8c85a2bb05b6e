# SPDX-License-Identifier: GPL-3.0-or-later
"""The member rows: microphone states, the hang-up and recall marks (white on a disc, so they show
on every row colour, the red of a failed call included), the telephone of a public-network member
and the animation of a call being placed."""
from pngkit import (ACCENT, INK, RED, WHITE, Canvas, Grid, gif, handset, hang_up, icon, microphone,
                    png, recall_arrow, slashed, sound_waves, write)

SIZE, GLYPH = 24, 20
GREY_MIC = (0xA8, 0xA8, 0xA8)


def talking(g):
    return [(microphone(g.sub(4, 3, 16)) | sound_waves(g, 12, 8.5, [9.5], 1.8, -40, 40)
             | sound_waves(g, 12, 8.5, [9.5], 1.8, 140, 220), ACCENT)]


def muted(g):
    mic, bar = slashed(g, microphone(g))
    return [(mic, GREY_MIC), (bar, RED)]


def on_disc(colour, glyph, scale):
    """A white pictogram on a coloured disc with a thin white rim."""
    def parts(g):
        inner = glyph(g.sub(12 - scale / 2, 12 - scale / 2, scale))
        return [(g.disc(12, 12, 12), WHITE), (g.disc(12, 12, 11), colour), (inner, WHITE)]
    return parts


def calling_frames():
    """A handset with waves appearing one after another."""
    frames = []
    for waves in range(4):
        canvas = Canvas(SIZE, SIZE)
        g = Grid(0, 0, SIZE)
        canvas.paint(handset(g.sub(0, 6, 18)), INK)
        if waves:
            canvas.paint(sound_waves(g, 9, 15, [6.5, 10, 13.5][:waves], 1.8, -75, -15), ACCENT)
        frames.append(canvas.rows())
    return frames


def draw(data_dir):
    write(data_dir, "mic-small-active.png", png(icon(SIZE, SIZE, SIZE, talking, None)))
    write(data_dir, "mic-small.png", png(icon(SIZE, SIZE, GLYPH, microphone, INK)))
    write(data_dir, "mic-small-disabled.png", png(icon(SIZE, SIZE, GLYPH, muted, None)))
    write(data_dir, "DisconnectUser.png", png(icon(SIZE, SIZE, GLYPH, on_disc(RED, hang_up, 17), None)))
    write(data_dir, "recall.png", png(icon(SIZE, SIZE, GLYPH, on_disc(ACCENT, lambda g: recall_arrow(g, 3.2), 16), None)))
    write(data_dir, "TelephoneCallSmall.png", png(icon(SIZE, SIZE, 18, handset, INK)))
    write(data_dir, "call-anim.gif", gif(calling_frames(), 25))
