#!/usr/bin/env python3
"""Draws Kavro's pictures into resources/images: the logo mark (logo.png), a lime
ring around a white "K" whose lower leg turns into a short wave; the splash
(logo_splash.png, 520 x 300 RGB), the mark on a dark violet field beside the
name and a row of level bars; and the remix panel's lips icon
(veri_zudoz_lips.png, 96 x 96 RGBA). Standard library only, so the pictures
can be redrawn anywhere: python3 resources/generators/make_logo.py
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


def render(width=SIZE, height=SIZE, sampler=sample, n=SUPERSAMPLE, background=None):
    """RGBA rows (or RGB over the background function) with n x n supersamples a pixel."""
    rows = []
    for py in range(height):
        row = bytearray([0])
        for px in range(width):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    x, y = px + (sx + 0.5) / n, py + (sy + 0.5) / n
                    col = sampler(x, y)
                    if col is None and background is not None:
                        col = background(x, y)
                    if col:
                        hits += 1
                        for k in range(3):
                            acc[k] += col[k]
            if background is not None:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits])
            elif hits:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, 255 * hits // (n * n)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)


# The splash: the mark at 0.75 scale on the left, "KAVRO" in block letters, level bars.
SPLASH_W, SPLASH_H = 520, 300
MARK_SCALE = 0.75
MARK_X, MARK_Y = 28, (SPLASH_H - SIZE * MARK_SCALE) / 2
GLYPHS = {
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
}
TEXT_X, TEXT_Y, CELL = 290, 92, 7
BARS = [0.35, 0.6, 0.9, 0.7, 1.0, 0.55, 0.8, 0.45, 0.65, 0.3, 0.5, 0.25]


def splash_background(x, y):
    t = y / SPLASH_H
    glow = max(0.0, 1.0 - math.hypot(x - 150, y - 150) / 260)
    return (int(18 + 30 * glow), int(12 + 8 * glow), int(34 + 20 * t + 60 * glow))


def splash_sample(x, y):
    if MARK_X <= x < MARK_X + SIZE * MARK_SCALE and MARK_Y <= y < MARK_Y + SIZE * MARK_SCALE:
        col = sample((x - MARK_X) / MARK_SCALE, (y - MARK_Y) / MARK_SCALE)
        if col:
            return col
    gx, gy = int((x - TEXT_X) // CELL), int((y - TEXT_Y) // CELL)
    if 0 <= gy < 7 and 0 <= gx < 6 * len("KAVRO"):
        letter, column = divmod(gx, 6)
        if column < 5 and GLYPHS["KAVRO"[letter]][gy][column] == "1":
            return WHITE
    for i, level in enumerate(BARS):
        bx = TEXT_X + i * 17
        top = 210 - level * 50
        if bx <= x < bx + 11 and top <= y < 210:
            return LIME if level < 0.8 else VIOLET
    return None


# The lips icon: an upper lip with a cupid's bow and a fuller lower lip, split by the mouth line.
LIPS = 96
LIP_RED = (232, 50, 110)
LIP_DARK = (150, 20, 70)
LIP_SHINE = (255, 170, 205)


def lips_sample(x, y):
    u = (x - 48) / 42.0            # -1 .. 1 across the mouth
    if abs(u) >= 1.0:
        return None
    edge = math.sqrt(1.0 - u * u)  # the lips taper to the corners
    mouth = 52 - 4 * u * u         # the corners turn up a little
    bow = 5 * math.exp(-((abs(u) - 0.3) ** 2) / 0.03) - 4 * math.exp(-u * u / 0.006)
    top = mouth - 17 * edge ** 0.7 - bow
    bottom = mouth + 22 * edge ** 0.8
    if abs(y - mouth) <= 1.1 * edge + 0.3:
        return LIP_DARK
    if top <= y < mouth:
        if y - top < 3.5 and 0.12 < abs(u) < 0.5:
            return LIP_SHINE
        return LIP_RED
    if mouth < y <= bottom:
        if ((u - 0.12) / 0.32) ** 2 + ((y - (mouth + 8)) / 3.2) ** 2 < 1:
            return LIP_SHINE
        depth = (y - mouth) / max(bottom - mouth, 1e-6)
        return tuple(int(LIP_RED[k] + (LIP_DARK[k] - LIP_RED[k]) * max(0.0, depth - 0.55) * 1.6) for k in range(3))
    return None


def png(width, height, raw, colour_type):
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9))
    data += chunk(b"IEND", b"")
    return data


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images")
    pictures = {
        "logo.png": png(SIZE, SIZE, render(), 6),
        "logo_splash.png": png(SPLASH_W, SPLASH_H, render(SPLASH_W, SPLASH_H, splash_sample, 3, splash_background), 2),
        "veri_zudoz_lips.png": png(LIPS, LIPS, render(LIPS, LIPS, lips_sample), 6),
    }
    for name, data in pictures.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
