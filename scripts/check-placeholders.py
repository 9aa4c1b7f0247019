#!/usr/bin/env python3
"""Holds the one road by which an empty editor is given its placeholder.

setThemePlaceholder (src/ui/ThemeColours) gives an editor the text it shows while empty in a
colour of the theme, in the shade of it whose letters read on the editor, and gives it again
whenever the theme changes: a placeholder set by hand keeps a colour that reads in one theme
and not in another (a grey that reads on the dark themes' editors is faint on the light one's),
or a faint colour (an outline's) that reads in none. This check fails on code in src/ that
calls the framework's setTextToShowWhenEmpty around it.

A view drawn in a palette of its own in every theme (its colours fixed, not the theme's) sets
its placeholder in that palette: the line says so in a comment on it or in the three lines
above it holding "own palette", with the reason.

Usage: scripts/check-placeholders.py [--root <folder with the sources>]
"""

import argparse
import os
import re
import sys

OWNER = {"ui/ThemeColours.cpp"}
CALL = re.compile(r"\bsetTextToShowWhenEmpty\s*\(")
WAIVER = "own palette"


def code_of(line):
    """The line without its // comment and without the text of its string literals."""
    out, i, quote = [], 0, None
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 2
                continue
            if c == quote:
                quote = None
                out.append(c)
        elif c in "\"'":
            quote = c
            out.append(c)
        elif line.startswith("//", i):
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)


def faults_in(path, shown):
    faults = []
    with open(path, encoding="utf-8", errors="replace") as source:
        lines = source.read().split("\n")
    for number, line in enumerate(lines, 1):
        if not CALL.search(code_of(line)):
            continue
        said = "\n".join(lines[max(0, number - 4):number])
        if WAIVER in said.lower():
            continue
        faults.append(f"{shown}:{number}: setTextToShowWhenEmpty sets a placeholder around setThemePlaceholder (ui/ThemeColours.h),"
                      f" which gives it a theme colour that reads on the editor in every theme")
    return faults


def check(root):
    faults = []
    for folder, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            shown = os.path.relpath(path, root).replace(os.sep, "/")
            if shown in OWNER:
                continue
            faults.extend(faults_in(path, shown))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src"))
    arguments = parser.parse_args()
    faults = check(os.path.normpath(arguments.root))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-placeholders: {len(faults)} placeholders set around setThemePlaceholder", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
