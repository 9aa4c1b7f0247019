#!/usr/bin/env python3
"""Draws Kavro's logo mark (resources/images/logo.png): a lime ring around a
white "K" whose lower leg turns into a short wave. Standard library only, so
the picture can be redrawn anywhere: python3 resources/generators/make_logo.py
"""

import math
import os
import struct
import zlib

SIZE = 320
SUPERSAMPLE = 4

LIME = (200, 255, 0)
WHITE = (245, 245, 255)
VIOLET = (140, 90, 255)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def wave_points():
    pts = []
    for i in range(41):
        t = i / 40
        x = 176 + t * 80
        y = 204 + math.sin(t * math.pi * 2) * 14
        pts.append((x, y))
    return pts


WAVE = wave_points()
STROKES = [
    ((112, 88), (112, 232), 17),   # the stem
    ((118, 168), (204, 88), 17),   # the upper arm
    ((136, 150), (180, 204), 17),  # the lower leg, before the wave
]


def sample(x, y):
    """The colour and coverage (0 or 1) of one supersample."""
    c = SIZE / 2
    r = math.hypot(x - c, y - c)
    if abs(r - 140) <= 9:
        return LIME
    for (a, b, w) in STROKES:
        if seg_dist(x, y, a[0], a[1], b[0], b[1]) <= w:
            return WHITE
    for i in range(len(WAVE) - 1):
        if seg_dist(x, y, *WAVE[i], *WAVE[i + 1]) <= 9:
            return VIOLET
    return None


def render():
    rows = []
    n = SUPERSAMPLE
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    col = sample(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    if col:
                        hits += 1
                        for k in range(3):
                            acc[k] += col[k]
            if hits:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, 255 * hits // (n * n)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    raw = render()
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images", "logo.png")
    with open(target, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
