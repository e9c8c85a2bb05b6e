# SPDX-License-Identifier: GPL-3.0-or-later
"""The conference bars (create a conference, end it, call its members, call a phone number) and the
dial pad's own buttons."""
from pngkit import (GREEN, INK, RED, backspace, cross, dial_pad, handset, hang_up, icon, people, plus,
                    png, with_badge, write)

BAR, BAR_GLYPH = 24, 20


def new_conference(g):
    return with_badge(g, people(g.sub(-1, 3, 20)), plus(g, 19.5, 5))


def draw(data_dir):
    write(data_dir, "EditUsersDialog.png", png(icon(BAR, BAR, BAR_GLYPH, new_conference, INK)))
    write(data_dir, "EndSelectedConference.png", png(icon(BAR, BAR, BAR_GLYPH, hang_up, RED)))
    write(data_dir, "StartSelectedConference.png", png(icon(BAR, BAR, BAR_GLYPH, handset, GREEN)))
    write(data_dir, "TelephoneCall.png", png(icon(BAR, BAR, BAR_GLYPH, dial_pad, INK)))
    write(data_dir, "ClearTelephoneNumber.png", png(icon(16, 16, 16, backspace, INK)))
    write(data_dir, "CloseTelephoneNumber.png", png(icon(14, 14, 14, cross, INK)))
