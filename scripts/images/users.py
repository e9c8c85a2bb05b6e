# SPDX-License-Identifier: GPL-3.0-or-later
"""The subscriber tree and its button bar: the state dots (the dispatcher's own rows get a ring
around the dot), the group branch marks and the bar's buttons."""
from pngkit import (BLUE, GREEN, GREY, INK, RED, VIOLET, Canvas, chevron, cross, disc, eye, icon,
                    magnifier, person, plus, png, slashed, with_badge, write)

# Registration and call state of a subscriber: not registered, idle, calling, in a call.
STATES = [("Red", RED), ("Green", GREEN), ("Violet", VIOLET), ("Blue", BLUE)]
DOT = 16
BAR, BAR_GLYPH = 24, 20


def state_dot(colour, own):
    canvas = Canvas(DOT, DOT)
    canvas.paint(disc(8, 8, 4.5), colour)
    if own:
        canvas.paint(disc(8, 8, 6.6).outline(1.5), colour)
    return canvas.rows()


def branch(pointing):
    return icon(BAR, BAR, BAR_GLYPH, lambda g: chevron(g, pointing, 5, 2.2), GREY)


def hidden_eye(g):
    shape, bar = slashed(g, eye(g))
    return shape | bar


def new_subscriber(g):
    return with_badge(g, person(g.sub(-2.5, 0.5, 24)), plus(g, 19.5, 6.5))


def remove_mark(g):
    return g.disc(12, 12, 9).outline(g.n(2)) | g.line(7.5, 12, 16.5, 12)


def draw(data_dir):
    for name, colour in STATES:
        write(data_dir, f"{name}Dot.png", png(state_dot(colour, own=False)))
        write(data_dir, f"{name}DotForUser.png", png(state_dot(colour, own=True)))
    write(data_dir, "branch-open.png", png(branch("down")))
    write(data_dir, "branch-closed.png", png(branch("right")))
    write(data_dir, "showUnregistered.png", png(icon(BAR, BAR, BAR_GLYPH, eye, INK)))
    write(data_dir, "hideUnregistered.png", png(icon(BAR, BAR, BAR_GLYPH, hidden_eye, INK)))
    write(data_dir, "adduser.png", png(icon(BAR, BAR, BAR_GLYPH, new_subscriber, INK)))
    write(data_dir, "FilterZoom.png", png(icon(BAR, BAR, BAR_GLYPH, magnifier, INK)))
    write(data_dir, "CloseFilter.png", png(icon(BAR, BAR, BAR_GLYPH, cross, INK)))
    # the delete button of an operator column in the subscriber dialog
    write(data_dir, "DisconnectFrom.png", png(icon(16, 16, 16, remove_mark, INK)))
