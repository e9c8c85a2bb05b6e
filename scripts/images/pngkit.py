# SPDX-License-Identifier: GPL-3.0-or-later
"""Small drawing kit for the console's images (standard library only, so the images can be made
again anywhere): anti-aliased shapes given by signed distance, a canvas that paints them, the
console's pictograms on a 24-unit design grid, and PNG, ICO and animated GIF writers."""
import math
import struct
import zlib

# The console's colours. Pictograms are flat: dark on white panels, white on the accent blue.
ACCENT = (0x29, 0x8F, 0xCC)     # selected toolbar action, selected rows, playback controls
INK = (0x4A, 0x4A, 0x4A)        # pictograms on white
GREY = (0x7A, 0x7A, 0x7A)       # arrows and branch marks
WHITE = (0xFF, 0xFF, 0xFF)
# Subscriber and member states: not registered or failed, idle, calling, in a call or conference.
RED = (0xE7, 0x00, 0x00)
GREEN = (0x2E, 0xA0, 0x44)
VIOLET = (0xB0, 0x2A, 0xC8)
BLUE = (0x00, 0x54, 0xF0)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


# --- Shapes ---------------------------------------------------------------------------------
# A shape is a signed distance (negative inside, in pixels) with a bounding box; shapes combine
# with | (union), & (intersection) and - (cut away).

class Shape:
    def __init__(self, distance, box):
        self.distance = distance
        self.box = box  # (x0, y0, x1, y1), the area where the shape can cover a pixel

    def __or__(self, other):
        a, b = self.distance, other.distance
        return Shape(lambda x, y: min(a(x, y), b(x, y)), _box_union(self.box, other.box))

    def __and__(self, other):
        a, b = self.distance, other.distance
        return Shape(lambda x, y: max(a(x, y), b(x, y)), _box_meet(self.box, other.box))

    def __sub__(self, other):
        a, b = self.distance, other.distance
        return Shape(lambda x, y: max(a(x, y), -b(x, y)), self.box)

    def grown(self, delta):
        """The shape widened by delta pixels on every side (a gap around it when cut away)."""
        d = self.distance
        x0, y0, x1, y1 = self.box
        return Shape(lambda x, y: d(x, y) - delta, (x0 - delta, y0 - delta, x1 + delta, y1 + delta))

    def outline(self, width):
        """A stroke of the given width centred on the shape's edge."""
        d = self.distance
        x0, y0, x1, y1 = self.box
        h = width / 2.0
        return Shape(lambda x, y: abs(d(x, y)) - h, (x0 - h, y0 - h, x1 + h, y1 + h))


def _box_union(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def _box_meet(a, b):
    return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))


def disc(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def rect(x0, y0, x1, y1, radius=0.0):
    """A rectangle with rounded corners."""
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius
    return Shape(distance, (x0, y0, x1, y1))


def line(ax, ay, bx, by, width):
    """A straight stroke with round ends."""
    h = width / 2.0
    return Shape(lambda x, y: segment_distance(x, y, ax, ay, bx, by) - h,
                 (min(ax, bx) - h, min(ay, by) - h, max(ax, bx) + h, max(ay, by) + h))


def polyline(points, width):
    shape = line(*points[0], *points[1], width)
    for a, b in zip(points[1:], points[2:]):
        shape = shape | line(*a, *b, width)
    return shape


def polygon(points):
    """A filled polygon (even-odd rule)."""
    edges = list(zip(points, points[1:] + points[:1]))

    def distance(x, y):
        d = min(segment_distance(x, y, ax, ay, bx, by) for (ax, ay), (bx, by) in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -d if inside else d
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return Shape(distance, (min(xs), min(ys), max(xs), max(ys)))


def arc(cx, cy, r, width, start, end):
    """A stroke along a circle from angle start to end (degrees, clockwise on screen from the
    right), with round ends."""
    h = width / 2.0
    a0, span = math.radians(start), math.radians(end - start)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a0 + span)]

    def distance(x, y):
        if (math.atan2(y - cy, x - cx) - a0) % (2 * math.pi) <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - h
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - h
    return Shape(distance, (cx - r - h, cy - r - h, cx + r + h, cy + r + h))


# --- Canvas ---------------------------------------------------------------------------------

class Canvas:
    """RGBA pixels (premultiplied floats while painting)."""

    def __init__(self, width, height, background=None):
        self.width, self.height = width, height
        fill = [c * 1.0 for c in background] + [1.0] if background else [0.0, 0.0, 0.0, 0.0]
        self.pixels = [[list(fill) for _ in range(width)] for _ in range(height)]

    def paint(self, shape, colour):
        """Paints the shape over what is there, its edge anti-aliased by the distance."""
        x0, y0, x1, y1 = shape.box
        for y in range(max(0, int(math.floor(y0 - 1))), min(self.height, int(math.ceil(y1 + 1)))):
            row = self.pixels[y]
            for x in range(max(0, int(math.floor(x0 - 1))), min(self.width, int(math.ceil(x1 + 1)))):
                c = max(0.0, min(1.0, 0.5 - shape.distance(x + 0.5, y + 0.5)))
                if c > 0.0:
                    p = row[x]
                    p[0] = colour[0] * c + p[0] * (1 - c)
                    p[1] = colour[1] * c + p[1] * (1 - c)
                    p[2] = colour[2] * c + p[2] * (1 - c)
                    p[3] = c + p[3] * (1 - c)
        return self

    def rows(self):
        """The pixels as rows of (r, g, b, a) bytes."""
        out = []
        for row in self.pixels:
            line_ = []
            for r, g, b, a in row:
                if a <= 0.0:
                    line_.append((0, 0, 0, 0))
                else:
                    line_.append((min(255, int(r / a + 0.5)), min(255, int(g / a + 0.5)),
                                  min(255, int(b / a + 0.5)), int(a * 255 + 0.5)))
            out.append(line_)
        return out


# --- Pictograms -----------------------------------------------------------------------------
# Every pictogram is designed on a 24 x 24 grid; a Grid places that design at any size.

class Grid:
    def __init__(self, left, top, size):
        self.left, self.top, self.k = left, top, size / 24.0

    @staticmethod
    def centred(width, height, size):
        return Grid((width - size) / 2.0, (height - size) / 2.0, size)

    def sub(self, u, v, size):
        """A smaller grid whose corner is at (u, v) of this one and which is size units wide."""
        return Grid(self.left + u * self.k, self.top + v * self.k, size * self.k)

    def p(self, u, v):
        return (self.left + u * self.k, self.top + v * self.k)

    def n(self, units):
        return units * self.k

    def disc(self, u, v, r):
        return disc(*self.p(u, v), self.n(r))

    def rect(self, u0, v0, u1, v1, radius=0.0):
        return rect(*self.p(u0, v0), *self.p(u1, v1), self.n(radius))

    def line(self, u0, v0, u1, v1, width=2.0):
        return line(*self.p(u0, v0), *self.p(u1, v1), self.n(width))

    def polyline(self, points, width=2.0):
        return polyline([self.p(u, v) for u, v in points], self.n(width))

    def polygon(self, points):
        return polygon([self.p(u, v) for u, v in points])

    def arc(self, u, v, r, width, start, end):
        return arc(*self.p(u, v), self.n(r), self.n(width), start, end)


def person(g):
    return g.disc(12, 7.5, 4) | g.rect(4, 13.5, 20, 21, 4.5)


def people(g):
    """Three people, one in front: a conference."""
    front = g.disc(12, 8, 3.6) | g.rect(5.8, 13.2, 18.2, 20.5, 3.8)
    back = (g.disc(5, 9.2, 2.7) | g.rect(0.5, 14, 9.5, 19.5, 2.8)
            | g.disc(19, 9.2, 2.7) | g.rect(14.5, 14, 23.5, 19.5, 2.8))
    return front | (back - front.grown(g.n(1.4)))


def plus(g, u, v, half=3.5, width=2.0):
    return g.line(u - half, v, u + half, v, width) | g.line(u, v - half, u, v + half, width)


def with_badge(g, glyph, badge, gap=1.4):
    """A pictogram with a small mark beside it, parted by a gap."""
    return (glyph - badge.grown(g.n(gap))) | badge


def cross(g, half=6.0, width=2.0):
    return (g.line(12 - half, 12 - half, 12 + half, 12 + half, width)
            | g.line(12 + half, 12 - half, 12 - half, 12 + half, width))


def chevron(g, pointing, half, width):
    """An open arrowhead pointing "up", "down" or "right", half units wide on each side."""
    q = half / 2.0
    points = {"up": [(12 - half, 12 + q), (12, 12 - q), (12 + half, 12 + q)],
              "down": [(12 - half, 12 - q), (12, 12 + q), (12 + half, 12 - q)],
              "right": [(12 - q, 12 - half), (12 + q, 12), (12 - q, 12 + half)]}[pointing]
    return g.polyline(points, width)


def slashed(g, glyph, width=2.0):
    """The pictogram struck through from top left to bottom right (switched off): returns the
    pictogram with a gap cut for the bar, and the bar."""
    bar = g.line(3.5, 3.5, 20.5, 20.5, width)
    return glyph - bar.grown(g.n(1.6)), bar


def microphone(g):
    return (g.rect(8.5, 2, 15.5, 14.5, 3.5) | g.arc(12, 10.5, 6.5, 2, 0, 180)
            | g.line(12, 17, 12, 21) | g.line(8, 21.5, 16, 21.5))


def sound_waves(g, u, v, radii, width=2.0, start=-45, end=45):
    shape = None
    for r in radii:
        wave = g.arc(u, v, r, width, start, end)
        shape = wave if shape is None else shape | wave
    return shape


def handset(g):
    """A telephone handset, earpiece at the top left."""
    return (g.arc(16.5, 7.5, 10, 3.4, 90, 180) | g.rect(4.6, 2.3, 10.2, 8.6, 1.6)
            | g.rect(15.4, 13.8, 21.7, 19.4, 1.6))


def hang_up(g):
    """The handset laid down: end a call."""
    return g.arc(12, 17.5, 10, 3.4, 215, 325) | g.rect(1.5, 12, 7.5, 17.5, 1.6) | g.rect(16.5, 12, 22.5, 17.5, 1.6)


def dial_pad(g):
    shape = g.disc(12, 20.5, 1.9)
    for v in (3.5, 9, 14.5):
        for u in (6, 12, 18):
            shape = shape | g.disc(u, v, 1.9)
    return shape


def magnifier(g):
    return g.disc(10, 10, 6.5).outline(g.n(2.2)) | g.line(15, 15, 20.5, 20.5, 3)


def eye(g):
    lens = g.disc(12, 22, 15) & g.disc(12, 2, 15)
    return lens.outline(g.n(2)) | g.disc(12, 12, 3.2)


def recall_arrow(g, width=2.2):
    """A circular arrow: call again."""
    head = g.polygon([(11, 0.6), (17.4, 5), (11, 9.4)])
    return g.arc(12, 12, 7, width, -30, 265) | head


def play(g):
    return g.polygon([(7, 4), (20, 12), (7, 20)])


def pause(g):
    return g.rect(6, 4.5, 10.5, 19.5, 1) | g.rect(13.5, 4.5, 18, 19.5, 1)


def stop(g):
    return g.rect(5.5, 5.5, 18.5, 18.5, 1.5)


def speaker(g):
    return g.polygon([(2, 8.5), (6.5, 8.5), (12, 3.5), (12, 20.5), (6.5, 15.5), (2, 15.5)])


def gear(g):
    cx, cy = g.p(12, 12)
    teeth, inner, hole = 8, g.n(6.8), g.n(3.2)
    tooth = rect(cx + g.n(5.5), cy - g.n(1.9), cx + g.n(10.5), cy + g.n(1.9), g.n(0.8))
    step = 2 * math.pi / teeth

    def distance(x, y):
        # fold the point into the sector of the tooth on the right
        a = (math.atan2(y - cy, x - cx) + step / 2) % step - step / 2
        r = math.hypot(x - cx, y - cy)
        d = min(tooth.distance(cx + r * math.cos(a), cy + r * math.sin(a)), r - inner)
        return max(d, hole - r)
    size = g.n(10.5)
    return Shape(distance, (cx - size, cy - size, cx + size, cy + size))


def cassette(g):
    body = g.rect(1.5, 4.5, 22.5, 19.5, 2.2)
    window = g.rect(5, 8, 19, 13.5, 1.2)
    reels = g.disc(8.5, 10.75, 1.8) | g.disc(15.5, 10.75, 1.8)
    foot = g.polygon([(6, 19.5), (7.8, 15.8), (16.2, 15.8), (18, 19.5)])
    return (body - window - foot.grown(g.n(1.2))) | reels | foot


def book(g):
    """A book with a handset on its cover: the phone book."""
    cover = g.rect(5, 2, 21, 22, 2)
    rings = g.rect(2.5, 5.5, 7.5, 7.5, 1) | g.rect(2.5, 11, 7.5, 13, 1) | g.rect(2.5, 16.5, 7.5, 18.5, 1)
    phone = handset(g.sub(8.2, 6.2, 11.5))
    return (cover - phone - rings.grown(g.n(1.2))) | rings


def backspace(g):
    key = g.polygon([(8, 4.5), (22, 4.5), (22, 19.5), (8, 19.5), (1.5, 12)])
    return key - cross(g.sub(3, 0, 24), half=3.4, width=2)


def headset(g):
    band = g.arc(12, 12.5, 8.5, 2.2, 180, 360)
    cups = g.rect(2, 11.5, 7, 19.5, 2) | g.rect(17, 11.5, 22, 19.5, 2)
    boom = g.arc(12, 14.5, 7.5, 1.8, 35, 95) | g.rect(8.5, 20.3, 13, 23.2, 1.4)
    return band | cups | boom


def icon(width, height, size, glyph, colour, background=None):
    """An image of one pictogram, centred; glyph takes a Grid and returns a shape, or a list of
    (shape, colour) pairs for pictograms of more than one colour."""
    canvas = Canvas(width, height, background)
    parts = glyph(Grid.centred(width, height, size))
    for shape, c in (parts if isinstance(parts, list) else [(parts, colour)]):
        canvas.paint(shape, c)
    return canvas.rows()


# --- Writers ------------------------------------------------------------------------------------

def png(pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """A Windows icon with 32-bit BMP entries (readable by every icon reader)."""
    entries, blobs = b"", b""
    offset = 6 + 16 * len(images)
    for pixels in images:
        size = len(pixels)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        xor = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(pixels) for p in row)
        mask_row = ((size + 31) // 32) * 4
        mask = b"\x00" * (mask_row * size)
        blob = header + xor + mask
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        blobs += blob
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + blobs


def lzw(indices, min_code_size):
    """GIF's variable-length LZW coding of palette indices, packed least significant bit first."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bits, nbits = bytearray(), 0, 0
    size, next_code, table = min_code_size + 1, end + 1, {}

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    prefix = indices[0]
    for k in indices[1:]:
        code = table.get((prefix, k))
        if code is not None:
            prefix = code
            continue
        emit(prefix)
        if next_code < 4096:
            table[(prefix, k)] = next_code
            # the decoder widens its codes once the code just added needs one more bit
            if next_code == 1 << size and size < 12:
                size += 1
            next_code += 1
        else:
            emit(clear)
            size, next_code, table = min_code_size + 1, end + 1, {}
        prefix = k
    emit(prefix)
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(frames, delay_cs):
    """An endlessly looping GIF89a animation. Each frame is drawn on a cleared screen; pixels less
    than half covered are transparent, the others take their colour over white (the light rows the
    animation is shown on), in steps of 1/8 of cover so the palette stays small."""
    h, w = len(frames[0]), len(frames[0][0])
    palette, index, coded = [(255, 255, 255)], {}, []
    for pixels in frames:
        frame = []
        for row in pixels:
            for r, g, b, a in row:
                if a < 128:
                    frame.append(0)
                    continue
                c = round(a / 255 * 8) / 8
                colour = tuple(int(v * c + 255 * (1 - c) + 0.5) for v in (r, g, b))
                if colour not in index:
                    index[colour] = len(palette)
                    palette.append(colour)
                frame.append(index[colour])
        coded.append(frame)
    depth = max(2, (len(palette) - 1).bit_length())
    table = b"".join(bytes(c) for c in palette) + b"\x00\x00\x00" * ((1 << depth) - len(palette))
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF0 | (depth - 1), 0, 0) + table)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for frame in coded:
        # graphic control: restore to background after the frame, index 0 transparent
        data += b"\x21\xF9\x04" + struct.pack("<BHB", (2 << 2) | 1, delay_cs, 0) + b"\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        packed = lzw(frame, depth)
        data += bytes([depth])
        for i in range(0, len(packed), 255):
            block = packed[i:i + 255]
            data += bytes([len(block)]) + block
        data += b"\x00"
    return bytes(data + b"\x3B")


def write(data_dir, name, blob):
    with open(f"{data_dir}/{name}", "wb") as f:
        f.write(blob)
