#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes every compiled-in image and sound of the console in Data/ (or in the folder given).
# Each Data/svg/NAME.svg becomes NAME.png at the size the SVG gives, except for the images of more
# than one picture below; pictograms.svg (shapes the others use) and palette.css (the colours) are
# not images. rsvg-convert (package librsvg2-bin) renders, Pillow (python3-pil) writes the files
# with nothing in them but the pixels, so that running the script again gives the same bytes.
# The sounds come from sounds.py.
#   scripts/draw-images.py [output-folder]
import io
import os
import shutil
import subprocess
import sys
import tempfile

import sounds

try:
    from PIL import Image
except ImportError:
    sys.exit("draw-images.py needs Pillow: apt-get install python3-pil")

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "..", "Data", "svg")
LIBRARY = {"pictograms.svg"}

# name: (frames, milliseconds a frame). Frame N hides what has a class frame-M for M above N.
ANIMATIONS = {"call-anim": (4, 250)}
# name: the sizes of the icon file, in pixels
ICONS = {"blue": (16, 32, 48)}
# An animation's pixels less than half covered are transparent; the others take their colour over
# the white of the rows it is shown on, in steps of 1/8 of cover so that the palette stays small.
GIF_BACKGROUND = (255, 255, 255)


def render(source, size=None, stylesheet=None):
    """The SVG's pixels as an RGBA image, at its own size or at size x size."""
    command = ["rsvg-convert"]
    if size:
        command += ["--width", str(size), "--height", str(size)]
    if stylesheet:
        command += ["--stylesheet", stylesheet]
    done = subprocess.run(command + [source], check=True, stdout=subprocess.PIPE)
    return Image.open(io.BytesIO(done.stdout)).convert("RGBA")


def write_png(image, path):
    image.save(path, "PNG", optimize=True)


def write_ico(images, path):
    """A Windows icon of 32-bit BMP entries, readable by every icon reader."""
    largest = max(images, key=lambda image: image.width)
    largest.save(path, "ICO", sizes=[image.size for image in images], bitmap_format="bmp",
                 append_images=[image for image in images if image is not largest])


def gif_frame(image, palette, index):
    """The image as palette indices, index 0 transparent; new colours are added to the palette."""
    indices = []
    for r, g, b, a in image.getdata():
        if a < 128:
            indices.append(0)
            continue
        cover = round(a / 255 * 8) / 8
        colour = tuple(int(v * cover + w * (1 - cover) + 0.5) for v, w in zip((r, g, b), GIF_BACKGROUND))
        if colour not in index:
            index[colour] = len(palette)
            palette.append(colour)
        indices.append(index[colour])
    return indices


def write_gif(images, milliseconds, path):
    """An animation that loops for ever, each frame drawn on a cleared screen."""
    palette, index = [GIF_BACKGROUND], {}
    coded = [gif_frame(image, palette, index) for image in images]
    if len(palette) > 256:
        sys.exit(f"{path}: more than 256 colours")
    flat = [v for colour in palette for v in colour]
    frames = []
    for indices in coded:
        frame = Image.new("P", images[0].size)
        frame.putpalette(flat)
        frame.putdata(indices)
        frames.append(frame)
    frames[0].save(path, "GIF", save_all=True, append_images=frames[1:], duration=milliseconds, loop=0,
                   transparency=0, disposal=2, optimize=False)


def animation_frames(source, count, scratch):
    frames = []
    for n in range(1, count + 1):
        stylesheet = os.path.join(scratch, f"frame-{n}.css")
        with open(stylesheet, "w") as f:
            hidden = [f".frame-{m}" for m in range(n + 1, count + 1)]
            f.write(f"{', '.join(hidden)} {{ display: none }}\n" if hidden else "")
        frames.append(render(source, stylesheet=stylesheet))
    return frames


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "Data")
    if not shutil.which("rsvg-convert"):
        sys.exit("draw-images.py needs rsvg-convert: apt-get install librsvg2-bin")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for file in sorted(os.listdir(SOURCES)):
            name, suffix = os.path.splitext(file)
            if suffix != ".svg" or file in LIBRARY:
                continue
            source = os.path.join(SOURCES, file)
            if name in ANIMATIONS:
                count, milliseconds = ANIMATIONS[name]
                write_gif(animation_frames(source, count, scratch), milliseconds, os.path.join(out, name + ".gif"))
            elif name in ICONS:
                write_ico([render(source, size) for size in ICONS[name]], os.path.join(out, name + ".ico"))
            else:
                write_png(render(source), os.path.join(out, name + ".png"))
    sounds.draw(out)


if __name__ == "__main__":
    main()
