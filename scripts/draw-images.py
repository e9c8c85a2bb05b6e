#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws every compiled-in image and sound of the console into Data/ (or into the folder given).
# Each module of scripts/images/ with a draw(data_dir) function makes the files of one area.
#   scripts/draw-images.py [output-folder]
import importlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "images"))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "Data")
    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(os.path.join(HERE, "images"))):
        if name.endswith(".py") and name != "pngkit.py":
            module = importlib.import_module(name[:-3])
            if hasattr(module, "draw"):
                module.draw(out)


if __name__ == "__main__":
    main()
