#!/usr/bin/env python3
"""Writes the library wavetables that the factory programs load (resources/wavetables).

Each table is 32 frames of 2048 samples (65536 mono 16-bit samples), one cycle per frame,
morphing from the first frame to the last. Run it again to regenerate the files.
"""
import math
import os
import struct
import wave

FRAMES, SIZE = 32, 2048
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "wavetables")


def scream(m, p):
    # A hard-synced saw whose slave ratio climbs across the table, folded a little.
    ratio = 1.0 + 7.0 * m
    s = 2.0 * ((p * ratio) % 1.0) - 1.0
    s *= 1.0 - 0.5 * p
    return math.tanh((1.5 + 4.0 * m) * s)


def fft_squeal(m, p):
    # A band of odd and even harmonics that moves up as the table advances.
    centre = 3.0 + 40.0 * m
    total = 0.0
    for h in range(1, 64):
        weight = math.exp(-((h - centre) ** 2) / (2.0 * (2.0 + 6.0 * m) ** 2)) + 0.6 / h
        total += weight * math.sin(2.0 * math.pi * h * p + 0.3 * h * m)
    return total


def write(category, name, fn):
    samples = []
    for f in range(FRAMES):
        m = f / (FRAMES - 1)
        samples.extend(fn(m, n / SIZE) for n in range(SIZE))
    peak = max(abs(s) for s in samples) or 1.0
    folder = os.path.join(ROOT, category)
    os.makedirs(folder, exist_ok=True)
    with wave.open(os.path.join(folder, name + ".wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"".join(struct.pack("<h", int(round(32767 * 0.95 * s / peak))) for s in samples))


if __name__ == "__main__":
    write("Digital", "Scream", scream)
    write("Digital", "FFT_SQUEAL", fft_squeal)
