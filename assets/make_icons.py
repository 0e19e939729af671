#!/usr/bin/python3
"""Draws the program's icons into multi-resolution .ico files.

    make_icons.py OUTPUT_DIRECTORY

writes three files there:
  tray.ico          the tray's normal image: a location pin with a check mark
  tray-warning.ico  the same mark with a warning badge
  app.ico           the application icon: the mark, white, on a rounded tile

Each holds the mark drawn at 16, 20, 24, 32, 40, 48, 64 and 256 pixels,
32-bit colour with alpha: the smaller sizes as bitmaps, 256 as PNG, as the
Windows icon format has them. Shapes are described by signed distances and
anti-aliased by their distance to each pixel's centre, so that every size
is drawn for its own grid rather than scaled. Standard library only; the
output is the same on every run.
"""

import math
import os
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)

BLUE = (0x1E, 0x6F, 0xD9)
DARK_BLUE = (0x0B, 0x3F, 0x8A)
WHITE = (0xFF, 0xFF, 0xFF)
AMBER = (0xF5, 0xA6, 0x23)
DARK_AMBER = (0x7A, 0x4A, 0x00)
INK = (0x2B, 0x1D, 0x00)


# Signed distances in the unit square (y down): negative inside.

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def segment(ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def distance(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - half_width
    return distance


def convex_polygon(points):
    """A convex polygon given clockwise in screen coordinates."""
    edges = []
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        length = math.hypot(bx - ax, by - ay)
        edges.append((ax, ay, bx, by, (by - ay) / length, -(bx - ax) / length))

    def distance(x, y):
        outside = max((x - ax) * nx + (y - ay) * ny for ax, ay, _, _, nx, ny in edges)
        if outside <= 0:
            return outside
        best = float("inf")
        for ax, ay, bx, by, _, _ in edges:
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
        return best
    return distance


def rounded_square(inset, radius):
    low, high = inset + radius, 1.0 - inset - radius

    def distance(x, y):
        qx = max(low - x, x - high, 0.0)
        qy = max(low - y, y - high, 0.0)
        inner = min(max(low - x, x - high, low - y, y - high), 0.0)
        return math.hypot(qx, qy) + inner - radius
    return distance


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


def grow(shape, amount):
    return lambda x, y: shape(x, y) - amount


def pin(cx, cy, r, tip_y):
    """A round head that narrows to a point below it, its sides tangent to the head."""
    d = tip_y - cy
    angle = math.acos(r / d)  # at the centre, between the tip and a tangent point
    tx, ty = r * math.sin(angle), cy + r * math.cos(angle)
    return union(circle(cx, cy, r), convex_polygon([(cx, tip_y), (cx - tx, ty), (cx + tx, ty)]))


# The mark: a location pin with a check mark in its head.
PIN = pin(0.5, 0.40, 0.31, 0.95)
CHECK = union(segment(0.36, 0.41, 0.46, 0.51, 0.055), segment(0.46, 0.51, 0.65, 0.30, 0.055))
BADGE = circle(0.74, 0.74, 0.25)
EXCLAMATION = union(segment(0.74, 0.61, 0.74, 0.76, 0.045), circle(0.74, 0.865, 0.05))


def layers(kind, size):
    """(shape, colour) pairs, bottom first, for one icon at one size."""
    # Outlines at least one pixel wide, so the mark holds on any taskbar.
    outline = max(1.0 / size, 0.035)
    if kind == "app":
        return [(rounded_square(0.03, 0.18), BLUE), (PIN, WHITE), (CHECK, BLUE)]
    mark, check = PIN, CHECK
    if kind == "warning":
        # A gap around the badge keeps it apart from the mark.
        gap = grow(BADGE, max(1.0 / size, 0.05))
        mark, check = subtract(mark, gap), subtract(check, gap)
    drawn = [(grow(mark, outline), DARK_BLUE), (mark, BLUE), (check, WHITE)]
    if kind == "warning":
        drawn += [(BADGE, DARK_AMBER), (grow(BADGE, -outline), AMBER), (EXCLAMATION, INK)]
    return drawn


def render(kind, size):
    """Rows of straight (not premultiplied) RGBA pixels, top row first."""
    drawn = layers(kind, size)
    rows = []
    for py in range(size):
        row = []
        y = (py + 0.5) / size
        for px in range(size):
            x = (px + 0.5) / size
            r = g = b = a = 0.0  # premultiplied
            for shape, (cr, cg, cb) in drawn:
                coverage = max(0.0, min(1.0, 0.5 - shape(x, y) * size))
                if coverage == 0.0:
                    continue
                keep = 1.0 - coverage
                r = cr / 255.0 * coverage + r * keep
                g = cg / 255.0 * coverage + g * keep
                b = cb / 255.0 * coverage + b * keep
                a = coverage + a * keep
            if a == 0.0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / a * 255) for c in (r, g, b)) + (round(a * 255),))
        rows.append(row)
    return rows


def bitmap_entry(rows):
    """BITMAPINFOHEADER, BGRA pixels bottom-up, then the AND mask."""
    size = len(rows)
    mask_stride = (size + 31) // 32 * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def png_entry(rows):
    size = len(rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for pixel in row:
            raw += bytes(pixel)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def icon_file(kind):
    images = []
    for size in SIZES:
        rows = render(kind, size)
        images.append((size, png_entry(rows) if size == 256 else bitmap_entry(rows)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        side = 0 if size == 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return directory + data


def main(arguments):
    if len(arguments) != 1:
        sys.stderr.write("usage: make_icons.py OUTPUT_DIRECTORY\n")
        return 2
    out = arguments[0]
    os.makedirs(out, exist_ok=True)
    for name, kind in (("tray.ico", "normal"), ("tray-warning.ico", "warning"), ("app.ico", "app")):
        path = os.path.join(out, name)
        # Written beside and renamed, so a reader never sees half a file.
        with open(path + ".tmp", "wb") as f:
            f.write(icon_file(kind))
        os.replace(path + ".tmp", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
