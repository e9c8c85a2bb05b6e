# SPDX-License-Identifier: GPL-3.0-or-later
"""The application icon and the two arrows of the scroll bars and combo boxes."""
from pngkit import ACCENT, GREY, WHITE, Canvas, Grid, chevron, disc, headset, icon, ico, png, write


def arrow(size, pointing):
    return icon(size, size, size, lambda g: chevron(g, pointing, 7.2, 2.9), GREY)


def badge(size):
    """A white headset on a blue disc: the console's window icon."""
    canvas = Canvas(size, size)
    canvas.paint(disc(size / 2.0, size / 2.0, size / 2.0 - 0.5), ACCENT)
    canvas.paint(headset(Grid.centred(size, size, size * 0.66)), WHITE)
    return canvas.rows()


def draw(data_dir):
    write(data_dir, "ArrowGroupOpen.png", png(arrow(15, "up")))
    write(data_dir, "ArrowGroupClose.png", png(arrow(15, "down")))
    write(data_dir, "blue.ico", ico([badge(16), badge(32), badge(48)]))
