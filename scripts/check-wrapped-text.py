#!/usr/bin/env python3
"""Holds the one road by which a text box is made to wrap its lines at words.

The framework's word-wrapped text editor lays its text out as soon as it is given it, and takes
a word of 65,536 characters or more for minutes (the window freezes), a long word slowly.
WrappedTextBox (src/ui/WrappedTextBox) is that editor with a bound: what is typed or pasted is
cut to its room, and a text set into it from elsewhere is cut, with a note saying so, before the
editor sees it. This check fails on code in src/ that makes a text editor word-wrapped around it
(setMultiLine with word wrap, which is the framework's default for a multi-line editor), or that
calls past the box's bound to the framework's own setText, setInputFilter or
setInputRestrictions by their qualified names.

Allowed outside the owner: setMultiLine (false), setMultiLine (false, ...) and
setMultiLine (true, false), each written on one line with literal arguments.

Usage: scripts/check-wrapped-text.py [--root <folder with the sources>]
"""

import argparse
import os
import re
import sys

OWNER = {"ui/WrappedTextBox.cpp", "ui/WrappedTextBox.h"}
MULTI_LINE = re.compile(r"\bsetMultiLine\s*\(")
PAST_THE_BOUND = re.compile(r"\bTextEditor\s*::\s*(setText|setInputFilter|setInputRestrictions)\s*\(")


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


def wraps(arguments):
    """Whether setMultiLine with these arguments (None: not readable on the line) may wrap."""
    if arguments is None:
        return True
    parts = [part.strip() for part in arguments.split(",")]
    if parts[0] == "false":
        return False
    return not (len(parts) == 2 and parts[0] == "true" and parts[1] == "false")


def arguments_after(code, start):
    """The text between the parenthesis opened just before start and its match on the line."""
    depth, i = 1, start
    while i < len(code):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return code[start:i]
        i += 1
    return None


def faults_in(path, shown):
    faults = []
    with open(path, encoding="utf-8", errors="replace") as source:
        lines = source.read().split("\n")
    for number, line in enumerate(lines, 1):
        code = code_of(line)
        for call in MULTI_LINE.finditer(code):
            if wraps(arguments_after(code, call.end())):
                faults.append(f"{shown}:{number}: setMultiLine makes a word-wrapped text editor around WrappedTextBox"
                              f" (ui/WrappedTextBox.h), which bounds what it holds before the editor lays it out")
        for call in PAST_THE_BOUND.finditer(code):
            faults.append(f"{shown}:{number}: TextEditor::{call.group(1)} reaches past the bound of WrappedTextBox"
                          f" (ui/WrappedTextBox.h): call it on the box")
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
        print(f"check-wrapped-text: {len(faults)} word-wrapped text editors made or fed around WrappedTextBox", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
