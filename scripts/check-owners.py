#!/usr/bin/env python3
"""Holds rules that have one owner in src/: code elsewhere that goes around the owner fails.

- The undo history is stepped only by model::ActionExecutor (its undo and redo): every road
  (keys, menus, the piano roll, the undo history, tools) then meets the same rules, such as
  the hold a running recording puts on the steps from before it. A juce::UndoManager's own
  undo, redo or undoCurrentTransactionOnly called anywhere else fails.
- The bars and beats are walked only through the tempo map's beat grid
  (TempoMapSnapshot::beatLineAtOrAfter): a meter change starts a bar where it stands, on a
  whole beat or not. Code outside src/model that decides from barAt's beatInBar whether a
  beat starts a bar (comparing it with a small number, the whole-beat walk's test) fails.
- What an edit changed is judged only by model::ActionExecutor, from what the edit names as
  its targets (DAWAction::getTargets): a comparison of the project's content made elsewhere
  (Project::snapshotContent called outside the executor and the project's own file) would
  copy the song and read every plug-in's state again, and judge the edit by another rule.

Usage: scripts/check-owners.py [--root <folder with the sources>]
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cpp")
COMMENT = re.compile(r'^\s*(//|\*|/\*)')

# (what, pattern, the files and folders, relative to src, where it may stand, the owner to use)
RULES = [
    ("steps the undo history itself",
     re.compile(r'(?i)undo_?manager\w*(\s*\(\s*\))?\s*(\.|->)\s*(undo|redo|undoCurrentTransactionOnly)\s*\('),
     ("model/ActionExecutor.cpp",),
     "undo and redo go through model::ActionExecutor (model/ActionExecutor.h)"),
    ("decides from beatInBar whether a beat starts a bar",
     re.compile(r'\bbeatInBar\s*(<|<=)\s*[0-9.]'),
     ("model/",),
     "bars and beats are walked with TempoMapSnapshot::beatLineAtOrAfter (model/TempoMapSnapshot.h)"),
    ("judges what an edit changed by a copy of the project",
     re.compile(r'\bsnapshotContent\s*\('),
     ("model/ActionExecutor.cpp", "model/ActionExecutor.h", "model/Project.h", "model/ProjectFile.cpp"),
     "the executor judges every edit by its targets (model/ActionExecutor.h, DAWAction::getTargets)"),
]


def allowed(path, places):
    return any(path == place or (place.endswith("/") and path.startswith(place)) for place in places)


def check(root, rules=RULES):
    """The list of faults, each a line of text; empty when every road keeps to its owner."""
    faults = []
    for directory, subdirectories, files in os.walk(root):
        subdirectories.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            file_path = os.path.join(directory, name)
            relative = os.path.relpath(file_path, root).replace(os.sep, "/")
            shown = os.path.relpath(file_path, os.path.dirname(root)).replace(os.sep, "/")
            with open(file_path, encoding="utf-8", errors="replace") as source:
                lines = source.read().split("\n")
            for what, pattern, places, owner in rules:
                if allowed(relative, places):
                    continue
                for number, line in enumerate(lines, 1):
                    if pattern.search(line) and not COMMENT.match(line):
                        faults.append(f"{shown}:{number}: {what}; {owner}")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that src/ keeps to the owners of its rules.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src"))
    arguments = parser.parse_args(argv)
    faults = check(os.path.normpath(arguments.root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-owners: code around the owner of its rule in {arguments.root}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
