# SPDX-License-Identifier: GPL-3.0-or-later
"""The sign-in dialog's logo: a white headset in a ring on the accent blue. The dialog shows the
168 x 168 square at (68, 68) of the 304 x 304 image, so everything drawn lies inside it."""
from pngkit import ACCENT, WHITE, Canvas, Grid, disc, headset, png, write

SIZE, SHOWN = 304, 168


def draw(data_dir):
    canvas = Canvas(SIZE, SIZE, ACCENT)
    centre = SIZE / 2.0
    canvas.paint(disc(centre, centre, SHOWN / 2.0 - 12).outline(5), WHITE)
    canvas.paint(headset(Grid.centred(SIZE, SIZE, 100)), WHITE)
    write(data_dir, "zeb logo.png", png(canvas.rows()))
