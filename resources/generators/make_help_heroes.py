#!/usr/bin/python3
"""Draws the help window's eight hero pictures into resources/help: a dark field with
a motif per article (rings, clip lanes, a waveform, faders, knobs, a network, dials,
scattered discs). Seven are baseline JPEGs of 1280 x 714; the free-resources picture is
a PNG of 768 x 512 kept under its ".jpg" name, so the viewer has to tell formats by
their bytes. Needs Debian's python3-pil:
    /usr/bin/python3 resources/generators/make_help_heroes.py
The pictures are deterministic (fixed seeds), so a redraw changes nothing.
"""

import math
import os
import random

from PIL import Image, ImageDraw, ImageFilter

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "help")
W, H = 1280, 714

INK = (20, 20, 31)
ACCENT = (91, 127, 255)
CYAN = (0, 229, 255)
GREEN = (46, 213, 115)
ORANGE = (255, 165, 2)
PINK = (255, 71, 170)
VIOLET = (140, 90, 255)


def field(w, h, top, bottom):
    img = Image.new("RGB", (w, h), top)
    px = ImageDraw.Draw(img)
    for y in range(h):
        t = y / max(h - 1, 1)
        px.line([(0, y), (w, y)], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    return img


def glow(img, radius=6):
    soft = img.filter(ImageFilter.GaussianBlur(radius))
    return Image.blend(img, soft, 0.45)


def rings(d, w, h):
    cx, cy = w * 0.68, h * 0.42
    for i, r in enumerate(range(40, 520, 34)):
        colour = ACCENT if i % 3 else CYAN
        d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=colour, width=3 if i % 2 else 2)
    d.ellipse([cx - 22, cy - 22, cx + 22, cy + 22], fill=CYAN)


def lanes(d, w, h):
    rnd = random.Random(2)
    for x in range(0, w, 64):
        d.line([(x, 0), (x, h)], fill=(40, 40, 64), width=1)
    colours = [ACCENT, GREEN, ORANGE, PINK, VIOLET, CYAN]
    for lane in range(7):
        y = 40 + lane * 92
        x = rnd.randint(0, 200)
        while x < w:
            length = rnd.randint(120, 360)
            d.rounded_rectangle([x, y, x + length, y + 70], radius=10, fill=colours[(lane + x // 300) % len(colours)])
            x += length + rnd.randint(30, 160)


def waveform(d, w, h):
    mid = h * 0.45
    for x in range(0, w, 4):
        env = 0.5 + 0.5 * math.sin(x / 130.0)
        a = (80 + 170 * env) * abs(math.sin(x / 9.0) * math.cos(x / 31.0))
        d.line([(x, mid - a), (x, mid + a)], fill=CYAN if x % 8 else ACCENT, width=3)
    d.line([(w * 0.62, 0), (w * 0.62, h)], fill=(255, 71, 87), width=4)


def faders(d, w, h):
    rnd = random.Random(4)
    for i in range(16):
        x = 70 + i * 76
        d.rounded_rectangle([x, 80, x + 14, h - 80], radius=7, fill=(44, 44, 70))
        level = rnd.randint(140, h - 160)
        d.rounded_rectangle([x, level, x + 14, h - 80], radius=7, fill=GREEN if i % 4 else ORANGE)
        d.rounded_rectangle([x - 18, level - 14, x + 32, level + 14], radius=6, fill=(200, 200, 220))


def knobs(d, w, h):
    for row in range(3):
        for col in range(7):
            cx, cy = 120 + col * 170, 150 + row * 210
            d.ellipse([cx - 62, cy - 62, cx + 62, cy + 62], fill=(36, 36, 58), outline=ACCENT, width=4)
            angle = math.radians(-130 + ((row * 7 + col) * 37) % 260)
            d.line([(cx, cy), (cx + 50 * math.sin(angle), cy - 50 * math.cos(angle))], fill=ORANGE, width=8)


def network(d, w, h):
    rnd = random.Random(6)
    nodes = [(rnd.randint(40, w - 40), rnd.randint(40, h - 40)) for _ in range(46)]
    for i, a in enumerate(nodes):
        for b in nodes[i + 1:]:
            if math.dist(a, b) < 230:
                d.line([a, b], fill=(70, 90, 200), width=2)
    for x, y in nodes:
        r = rnd.randint(6, 16)
        d.ellipse([x - r, y - r, x + r, y + r], fill=VIOLET if r > 11 else CYAN)


def dials(d, w, h):
    for i in range(5):
        cx, cy, r = 220 + i * 220, h * 0.45, 90
        for k in range(24):
            a = math.radians(k * 15)
            d.line([(cx + (r - 14) * math.cos(a), cy + (r - 14) * math.sin(a)),
                    (cx + r * math.cos(a), cy + r * math.sin(a))], fill=(150, 150, 190), width=3)
        d.arc([cx - r + 24, cy - r + 24, cx + r - 24, cy + r - 24], 140, 140 + 50 * (i + 1), fill=GREEN, width=10)


def discs(d, w, h):
    rnd = random.Random(8)
    colours = [ACCENT, GREEN, ORANGE, PINK, VIOLET, CYAN]
    for _ in range(90):
        x, y, r = rnd.randint(0, w), rnd.randint(0, h), rnd.randint(8, 60)
        d.ellipse([x - r, y - r, x + r, y + r], outline=rnd.choice(colours), width=3)


HEROES = [
    ("hero-getting-started.jpg", rings, (16, 20, 48), (6, 6, 14)),
    ("hero-arrangement.jpg", lanes, (18, 18, 34), (8, 8, 16)),
    ("hero-transport.jpg", waveform, (12, 24, 40), (6, 6, 12)),
    ("hero-mixer.jpg", faders, (24, 18, 36), (8, 6, 14)),
    ("hero-ai.jpg", network, (26, 12, 48), (6, 4, 14)),
    ("hero-plugins.jpg", knobs, (14, 22, 38), (6, 8, 14)),
    ("hero-settings.jpg", dials, (20, 20, 30), (6, 6, 10)),
    ("hero-free-resources.jpg", discs, (30, 14, 30), (8, 6, 12)),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, motif, top, bottom in HEROES:
        png = name == "hero-free-resources.jpg"
        w, h = (768, 512) if png else (W, H)
        img = field(w, h, top, bottom)
        motif(ImageDraw.Draw(img), w, h)
        img = glow(img)
        path = os.path.join(OUT, name)
        if png:
            img.save(path, format="PNG", optimize=True)
        else:
            img.save(path, format="JPEG", quality=82, optimize=True, progressive=False)
        print(path, os.path.getsize(path))


if __name__ == "__main__":
    main()
