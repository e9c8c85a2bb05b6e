# SPDX-License-Identifier: GPL-3.0-or-later
"""The main window's toolbar: a pictogram for each page, dark for the white button and white for
the selected one on the accent blue, and the microphone switch. Icons fill the 58 x 48 toolbar
buttons; the conference pictogram is also shown, scaled down, in the conference and record lists."""
from pngkit import INK, RED, WHITE, book, cassette, gear, icon, microphone, people, png, slashed, write

WIDTH, HEIGHT, GLYPH = 58, 48, 32

PAGES = [("menu_conferences", people), ("menu_audiologs", cassette), ("menu_settings", gear),
         ("menu_logs", book)]


def muted_microphone(g):
    mic, bar = slashed(g, microphone(g))
    return [(mic, INK), (bar, RED)]


def draw(data_dir):
    for name, glyph in PAGES:
        write(data_dir, f"{name}.png", png(icon(WIDTH, HEIGHT, GLYPH, glyph, INK)))
        write(data_dir, f"{name}_white.png", png(icon(WIDTH, HEIGHT, GLYPH, glyph, WHITE)))
    write(data_dir, "menu_mic-10.png", png(icon(WIDTH, HEIGHT, GLYPH, microphone, INK)))
    write(data_dir, "menu_mic-mute.png", png(icon(WIDTH, HEIGHT, GLYPH, muted_microphone, None)))
