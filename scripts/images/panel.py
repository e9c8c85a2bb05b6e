# SPDX-License-Identifier: GPL-3.0-or-later
"""The warning panel's sound mark: a silenced speaker, white on the panel's red."""
from pngkit import WHITE, cross, icon, png, speaker, write


def silenced(g):
    return speaker(g) | cross(g.sub(6.5, 0, 24), half=3.2, width=2)


def draw(data_dir):
    write(data_dir, "mute24.png", png(icon(24, 24, 20, silenced, WHITE)))
