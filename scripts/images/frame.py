# SPDX-License-Identifier: GPL-3.0-or-later
"""The application icon and the two arrows of the scroll bars and combo boxes."""
from pngkit import ACCENT, GREY, WHITE, Canvas, Grid, disc, headset, icon, ico, png, write


def chevron(size, up):
    def glyph(g):
        if up:
            return g.polyline([(4.8, 16), (12, 8.8), (19.2, 16)], 2.9)
        return g.polyline([(4.8, 8), (12, 15.2), (19.2, 8)], 2.9)
    return icon(size, size, size, glyph, GREY)


def badge(size):
    """A white headset on a blue disc: the console's window icon."""
    canvas = Canvas(size, size)
    canvas.paint(disc(size / 2.0, size / 2.0, size / 2.0 - 0.5), ACCENT)
    canvas.paint(headset(Grid.centred(size, size, size * 0.66)), WHITE)
    return canvas.rows()


def draw(data_dir):
    write(data_dir, "ArrowGroupOpen.png", png(chevron(15, up=True)))
    write(data_dir, "ArrowGroupClose.png", png(chevron(15, up=False)))
    write(data_dir, "blue.ico", ico([badge(16), badge(32), badge(48)]))
