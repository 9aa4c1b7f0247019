#!/usr/bin/env python3
"""Writes the remix assistant's built-in chord progressions as Standard MIDI Files.

One chord per 4/4 bar, root-position triads and sevenths around middle C, format 0,
480 ticks per quarter note. The files are committed under resources/midi; run this
again only to change them: scripts/../resources/generators/make_progressions.py
"""

import os
import struct
import sys

TICKS = 480
BAR = 4 * TICKS

NAMES = {"C": 0, "Db": 1, "D": 2, "Eb": 3, "E": 4, "F": 5, "Gb": 6, "G": 7, "Ab": 8, "A": 9, "Bb": 10, "B": 11}
QUALITIES = {"": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "maj7": (0, 4, 7, 11), "m7": (0, 3, 7, 10),
             "dim": (0, 3, 6), "sus2": (0, 2, 7), "sus4": (0, 5, 7)}

PROGRESSIONS = {
    "Pop/Axis.mid": ["C", "G", "Am", "F"],
    "Pop/Fifties.mid": ["C", "Am", "F", "G"],
    "Pop/Sensitive.mid": ["Am", "F", "C", "G"],
    "Jazz/Two Five One.mid": ["Dm7", "G7", "Cmaj7", "Cmaj7"],
    "Jazz/Turnaround.mid": ["Cmaj7", "Am7", "Dm7", "G7"],
    "Minor/Andalusian.mid": ["Am", "G", "F", "E"],
    "Minor/Dark Descent.mid": ["Am", "Dm", "Em", "Am"],
    "Soul/Neo Soul.mid": ["Fmaj7", "Em7", "Dm7", "Cmaj7"],
    "Blues/Twelve Bar.mid": ["C7", "C7", "C7", "C7", "F7", "F7", "C7", "C7", "G7", "F7", "C7", "G7"],
    "EDM/Epic.mid": ["Am", "F", "C", "G"],
    "Ambient/Suspended.mid": ["Csus2", "Fsus2", "Gsus4", "Csus2"],
}


def parse(symbol):
    root = symbol[:2] if len(symbol) > 1 and symbol[1] == "b" else symbol[:1]
    return NAMES[root], QUALITIES[symbol[len(root):]]


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def track(chords):
    events = []  # (tick, order, bytes): note-offs before note-ons at the same tick
    for bar, symbol in enumerate(chords):
        root, intervals = parse(symbol)
        base = 48 + root if root >= 5 else 60 + root
        for interval in intervals:
            events.append((bar * BAR, 1, bytes([0x90, base + interval, 90])))
            events.append(((bar + 1) * BAR - 10, 0, bytes([0x80, base + interval, 0])))
    events.sort(key=lambda e: (e[0], e[1]))
    data = var_len(0) + bytes([0xFF, 0x58, 4, 4, 2, 24, 8])
    data += var_len(0) + bytes([0xFF, 0x51, 3, 0x07, 0xA1, 0x20])
    now = 0
    for tick, _, message in events:
        data += var_len(tick - now) + message
        now = tick
    data += var_len(0) + bytes([0xFF, 0x2F, 0])
    return b"MTrk" + struct.pack(">I", len(data)) + data


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "midi")
    for name, chords in PROGRESSIONS.items():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + track(chords))


if __name__ == "__main__":
    main()
