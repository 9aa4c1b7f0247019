#!/usr/bin/env python3
"""Holds every call into a hosted plug-in's state, programs and making to its one road.

src/plugins/PluginCall.cpp makes these calls for the whole program: it names the plug-in
for the crash record while the plug-in's code runs (so that one that takes the process
down is named and kept out at the next start) and turns what it throws into a result.
This check fails on any call of them elsewhere in src/ (through ".", "->" or a qualified
name, outside comments and strings), naming the file, the line and the call:

- an instance's getStateInformation / setStateInformation, get- and
  setCurrentProgramStateInformation, setCurrentProgram, changeProgramName, and its
  program reads getNumPrograms, getCurrentProgram, getProgramName (a PluginHost tells
  them as getProgramCount, getChosenProgram, getNameOfProgram, through the owner);
- createPluginInstance (a format manager's or the plug-in manager's).

Where they may stand: the owner itself; the plug-in manager's own createPluginInstance
(which the owner calls) and the stock format's factory; and the stock plug-ins, which are
the program's own code (their own overrides, and their editors calling their processor).
A call through the owner (PluginCall::setState ...) passes.

Usage: scripts/check-plugin-calls.py [--root <folder with the sources>]
"""

import argparse
import os
import re
import sys

OWNER = "plugins/PluginCall.cpp"

STATE_AND_PROGRAM_CALLS = (
    "getStateInformation",
    "setStateInformation",
    "getCurrentProgramStateInformation",
    "setCurrentProgramStateInformation",
    "setCurrentProgram",
    "changeProgramName",
    "getNumPrograms",
    "getCurrentProgram",
    "getProgramName",
)
MAKING_CALLS = ("createPluginInstance", "createPluginInstanceAsync")

# Files and folders (relative to src/) where a call may stand besides the owner, and which.
ALLOWED = [
    ("plugins/PluginManager.cpp", MAKING_CALLS),
    ("plugins/PluginManager.h", MAKING_CALLS),
    ("plugins/internal/", MAKING_CALLS),
    ("stock_plugins/", STATE_AND_PROGRAM_CALLS + MAKING_CALLS),
]

CALL = re.compile(r'(\.|->|(\w+)\s*::)\s*(' + "|".join(STATE_AND_PROGRAM_CALLS + MAKING_CALLS) + r')\s*\(')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".mm", ".inl")


def without_comments_and_strings(text):
    """The text with comments and string and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m is None:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def allowed_calls(relative):
    if relative == OWNER:
        return STATE_AND_PROGRAM_CALLS + MAKING_CALLS
    calls = ()
    for place, names in ALLOWED:
        if relative == place or (place.endswith("/") and relative.startswith(place)):
            calls += names
    return calls


def check(root):
    faults = []
    for folder, _, files in sorted(os.walk(root)):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            allowed = allowed_calls(relative)
            with open(path, encoding="utf-8", errors="replace") as source:
                text = without_comments_and_strings(source.read())
            for number, line in enumerate(text.split("\n"), start=1):
                for match in CALL.finditer(line):
                    qualifier, call = match.group(2), match.group(3)
                    if qualifier == "PluginCall" or call in allowed:
                        continue
                    faults.append(f"src/{relative}:{number}: calls {call} on a hosted plug-in outside {OWNER}: "
                                  f"go through plugins::PluginCall (or a PluginHost), which names the plug-in "
                                  f"for the crash record while its code runs")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.join(here, "..", "src"))
    args = parser.parse_args(argv)
    faults = check(os.path.normpath(args.root))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-plugin-calls: {len(faults)} call(s) into hosted plug-ins go around their one road", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
