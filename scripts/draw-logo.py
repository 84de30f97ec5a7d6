#!/usr/bin/env python3
"""Draws Kroa's logo: a house with a sound level line in it, white on the page's orange, on
a rounded square. Writes the page's logo (src/iconita.png, 128 px) and the window and tray
icons (app/icons: 32, 128 and 256 px), all from the same drawing.

    scripts/draw-logo.py            # from the repository's root

Only the standard library: the shapes are measured as distances, which gives smooth edges
at every size, and the PNG is written with zlib."""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The drawing in a 128-unit square.
CORNER = 28.0
TOP = (0xE9, 0x8A, 0x4E)      # the accent, lighter at the top ...
BOTTOM = (0xC4, 0x61, 0x2A)   # ... and the strong accent at the bottom
HOUSE = [(22, 64), (64, 26), (106, 64)]                  # the roof
WALLS = [(34, 54), (34, 102), (94, 102), (94, 54)]       # the walls, open under the roof
HOUSE_WIDTH = 8.0
# The day tab's level line, "M5 16l4-6 3 4 3-8 4 10" in 24 units, set inside the walls.
LEVEL = [(5, 16), (9, 10), (12, 14), (15, 6), (19, 16)]
LEVEL_BOX = (44, 62, 84, 92)  # x0, y0, x1, y1 it fills
LEVEL_WIDTH = 6.5


def level_points():
    xs = [p[0] for p in LEVEL]
    ys = [p[1] for p in LEVEL]
    x0, y0, x1, y1 = LEVEL_BOX
    sx = (x1 - x0) / (max(xs) - min(xs))
    sy = (y1 - y0) / (max(ys) - min(ys))
    return [(x0 + (x - min(xs)) * sx, y0 + (y - min(ys)) * sy) for x, y in LEVEL]


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def polyline_distance(px, py, points):
    return min(segment_distance(px, py, points[i], points[i + 1]) for i in range(len(points) - 1))


def rounded_square_distance(px, py, size, radius):
    """Signed distance to a square of the given size at the origin; negative inside."""
    half = size / 2.0
    qx = abs(px - half) - (half - radius)
    qy = abs(py - half) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def coverage(distance, pixel):
    """How much of a pixel an edge at this signed distance (in drawing units) covers."""
    return max(0.0, min(1.0, 0.5 - distance / pixel))


def draw(size):
    pixel = 128.0 / size  # drawing units per pixel
    level = level_points()
    rows = []
    for j in range(size):
        row = bytearray([0])  # filter: none
        for i in range(size):
            x = (i + 0.5) * pixel
            y = (j + 0.5) * pixel
            alpha = coverage(rounded_square_distance(x, y, 128.0, CORNER), pixel)
            t = y / 128.0
            bg = [TOP[k] + (BOTTOM[k] - TOP[k]) * t for k in range(3)]
            d = min(polyline_distance(x, y, HOUSE) - HOUSE_WIDTH / 2,
                    polyline_distance(x, y, WALLS) - HOUSE_WIDTH / 2,
                    polyline_distance(x, y, level) - LEVEL_WIDTH / 2)
            white = coverage(d, pixel)
            rgb = [round(c + (255 - c) * white) for c in bg]
            row += bytes(rgb + [round(255 * alpha)])
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    outputs = [
        ("src/iconita.png", 128),
        ("app/icons/32x32.png", 32),
        ("app/icons/128x128.png", 128),
        ("app/icons/128x128@2x.png", 256),
    ]
    drawn = {}
    for path, size in outputs:
        if size not in drawn:
            drawn[size] = draw(size)
        with open(os.path.join(ROOT, path), "wb") as f:
            f.write(drawn[size])
        print(f"{path}: {size}x{size}, {len(drawn[size])} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
