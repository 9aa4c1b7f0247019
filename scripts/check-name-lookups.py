#!/usr/bin/env python3
"""Holds the one road by which a name an agent or the chat gives reaches a thing.

Tool and chat code (every folder under src/ai: tools, actions, chat, registry, generators, ...) finds tracks,
buses, VCA groups, folders, markers, inserts, installed plug-ins, presets, samples and choices
through src/ai/registry/NameResolver, which takes a key-equal name first, refuses several fits
naming them and never widens a name. This check fails on code there that goes around it:

- a name compared by containment or prefix: a call of contains, containsIgnoreCase, startsWith,
  startsWithIgnoreCase, endsWith, endsWithIgnoreCase, indexOf, indexOfIgnoreCase,
  containsWholeWord(IgnoreCase) or matchesWildcard whose argument is not a string literal and
  whose text (the object it is called on, or its argument) names a name, key, role, choice,
  preset or sample (a list's contains and indexOf, on an object named in the plural, are exact
  tests of membership and pass);
- the plug-in catalogue's containment search (searchPlugins);
- the model's own name lookups (getTrackByName, getBusByName, getVCAGroupByName), which take
  the first of several and know no ids.

A line that does such a thing for another reason than finding what a name names (scoring a
catalogue entry by its words, parsing a request's phrases) says so in a comment on the line or
in the three lines above it holding "not a name lookup", with the reason.

Usage: scripts/check-name-lookups.py [--root <folder with the sources>]
"""

import argparse
import os
import re
import sys

# Every folder under ai, those made later too: a folder left out is a road around the resolver.
FOLDERS = ["ai"]
RESOLVER = {"ai/registry/NameResolver.h", "ai/registry/NameResolver.cpp"}

METHODS = ("contains", "containsIgnoreCase", "startsWith", "startsWithIgnoreCase", "endsWith", "endsWithIgnoreCase",
           "indexOf", "indexOfIgnoreCase", "containsWholeWord", "containsWholeWordIgnoreCase", "matchesWildcard")
CALL = re.compile(r"([A-Za-z_][\w:]*(?:\s*(?:\([^()]*\)|\[[^\]]*\]))*(?:\s*(?:\.|->)\s*[A-Za-z_]\w*(?:\s*(?:\([^()]*\)|\[[^\]]*\]))*)*)"
                  r"\s*(?:\.|->)\s*(" + "|".join(METHODS) + r")\s*\(\s*([^;]*)")
NAMEISH = re.compile(r"(?i)name|key|role|choice|preset|sample|wanted|query")
MODEL_LOOKUPS = re.compile(r"\b(getTrackByName|getBusByName|getVCAGroupByName|searchPlugins)\s*\(")
WAIVER = "not a name lookup"


def strip_strings_and_comments(line):
    """The line without its // comment; string literals kept (the check reads them)."""
    out, i, quote = [], 0, None
    while i < len(line):
        c = line[i]
        if quote:
            out.append(c)
            if c == "\\" and i + 1 < len(line):
                out.append(line[i + 1])
                i += 2
                continue
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            out.append(c)
        elif line.startswith("//", i):
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)


def last_identifier(receiver):
    """The last name in the receiver without its calls and subscripts ("d.name.trim()" -> "trim")."""
    names = re.findall(r"[A-Za-z_]\w*", re.sub(r"\([^()]*\)|\[[^\]]*\]", "", receiver))
    return names[-1] if names else ""


def is_collection(receiver):
    """True for an object named in the plural or as a list: its contains and indexOf are exact."""
    name = last_identifier(receiver)
    # A string's own reshaping calls say nothing of what it is: look before them.
    while name in ("trim", "toLowerCase", "toUpperCase", "toString") and "." in receiver:
        receiver = receiver[: receiver.rfind(".")]
        name = last_identifier(receiver)
    return name.endswith("s") or name.endswith("List") or name.endswith("Array") or name.endswith("Set")


def argument_of(rest):
    """The first argument of a call whose text starts after its opening bracket."""
    depth, out = 0, []
    for c in rest:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                break
            depth -= 1
        elif c == "," and depth == 0:
            break
        out.append(c)
    return "".join(out).strip()


def faults_in(path, shown):
    faults = []
    with open(path, encoding="utf-8", errors="replace") as source:
        lines = source.readlines()
    for number, raw in enumerate(lines, 1):
        # A comment that says so on the line, or in the three lines above it.
        waived = any(WAIVER in lines[i].lower() for i in range(max(0, number - 4), number))
        if waived:
            continue
        line = strip_strings_and_comments(raw)
        for match in MODEL_LOOKUPS.finditer(line):
            faults.append(f"{shown}:{number}: {match.group(1)} finds a name around the one resolver (NameResolver): {raw.strip()}")
        for match in CALL.finditer(line):
            receiver, method, rest = match.groups()
            argument = argument_of(rest)
            if argument.startswith('"') or argument.startswith("'") or argument.startswith("juce::String (\""):
                continue
            if not (NAMEISH.search(receiver) or NAMEISH.search(argument)):
                continue
            if method in ("contains", "indexOf") and is_collection(receiver):
                continue
            faults.append(f"{shown}:{number}: {method} matches a name by a part of it around the one resolver (NameResolver): {raw.strip()}")
    return faults


def check(root):
    faults = []
    for folder in FOLDERS:
        base = os.path.join(root, folder)
        for directory, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                shown = os.path.relpath(path, root).replace(os.sep, "/")
                if shown in RESOLVER:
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
        print(f"check-name-lookups: {len(faults)} name lookups go around NameResolver", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
