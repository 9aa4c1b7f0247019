#!/usr/bin/env python3
"""Holds one truth for each hosted plug-in: its record follows what it plays.

A plug-in's record (model::PluginState) takes the plug-in's live state into itself before
any read of its data (getState, getStateData, toValueTree, a copy, a comparison), through
PluginState::takeLiveState, the one road by which a record learns what its plug-in plays.
Only the engine reads the data as stored (getStoredStateData): to compare it with what it
last wrote into or read from the plug-in, and to write it into the plug-in. This check fails
when code goes around that:

- getStoredStateData used outside the engine's state-write road (the files in RAW_READERS);
- a record's data set from a plug-in's live state read beside the one road (a setState whose
  argument reads a host's getState or getStateForStore): the engine would not know that the
  plug-in holds it, and would write it back;
- a read of the record in model/PluginState.cpp (getState, getStateData, toValueTree, the copy,
  the comparison) that does not take the live state first, or an inline accessor in
  model/PluginState.h that hands out the stored data other than getStoredStateData.

The project's unsaved-changes flag is read the same way: Project::hasUnsavedChanges takes first
what the plug-ins changed and the engine has not taken yet (a program chosen in a plug-in's own
window). The check fails on
- a project's isDirty() (the flag as it stands) read outside the model;
- a road that asks "save changes?" or refuses over unsaved changes (a text of its saying
  "unsaved changes" within a few lines after the read) whose hasUnsavedChanges does not take
  the open windows' changes too (Untaken::reportedAndOpenWindows).

An open plug-in window counts as a change nobody told of only when what a user sees of the
plug-in there (its program, its parameters' values) moved since the record last agreed with it
(PluginHost::editorMayHoldUntoldChange): what a plug-in changes in its state by itself while it
runs is no change of the song. The check fails on a host's open editor (showsEditor) read in the
plug-in or engine layers outside that one function.

Each fault names the file, the line and what to use instead.

Usage: scripts/check-plugin-records.py [--root <folder with the sources>]
"""

import argparse
import os
import re
import sys

# The engine's state-write road: the comparison of a record with what the plug-in was last
# given or read for it, and the write of the record into the plug-in. Paths below src/.
RAW_READERS = {
    "model/PluginState.h",
    "model/PluginState.cpp",
    "model/TrackInstrument.cpp",
    "engine/processors/InsertChainSync.cpp",
    "engine/processors/TrackProcessorInstrument.cpp",
}

# Reads of a record in model/PluginState.cpp that must take the live state first.
PULLING_READS = [
    r"PluginState::getState\s*\(\s*\)\s*const",
    r"PluginState::getStateData\s*\(\s*\)\s*const",
    r"PluginState::toValueTree\s*\(\s*\)\s*const",
    r"PluginState::operator=\s*\(\s*const\s+PluginState\s*&",
    r"PluginState::operator==\s*\(\s*const\s+PluginState\s*&",
]

SOURCE_SUFFIXES = (".h", ".cpp")
RAW_DIRTY_READ = re.compile(r"\b(\w*[pP]roject\w*|getProject\s*\(\s*\))\s*(\.|->)\s*isDirty\s*\(")
CHANGES_READ = re.compile(r"\bhasUnsavedChanges\s*\(")
UNSAVED_WORDS = re.compile(r"\"[^\"\n]*unsaved changes", re.IGNORECASE)
# Lines after a read of the flag within which a question or refusal about it is taken as its use.
QUESTION_REACH = 12
RAW_READ = re.compile(r"\bgetStoredStateData\s*\(")
SHOWS_EDITOR = re.compile(r"\bshowsEditor\s*\(\s*\)")
SET_STATE = re.compile(r"\bsetState\s*\(")
LIVE_READ = re.compile(r"\b(getState|getStateForStore)\s*\(")
HOST_WORD = re.compile(r"host|Host|hosting\s*\(")


def strip_comments(text):
    """The text with comments and string literals blanked, line breaks kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(n, j + 1)
            out.append(c + " " * max(0, j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def argument_of(text, open_paren):
    """The text between the parenthesis at open_paren and its match (or the end)."""
    depth, i = 0, open_paren
    while i < len(text):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return text[open_paren + 1:i]
        i += 1
    return text[open_paren + 1:]


def body_of(text, start):
    """The braced body of the function whose signature starts at start, or None."""
    brace = text.find("{", start)
    if brace < 0:
        return None
    depth = 0
    for i in range(brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[brace:i + 1]
    return None


def line_of(text, index):
    return text.count("\n", 0, index) + 1


def check_file(relative, text):
    faults = []
    code = strip_comments(text)
    if relative not in RAW_READERS:
        for m in RAW_READ.finditer(code):
            faults.append(f"{relative}:{line_of(code, m.start())}: reads a plug-in record's stored data without taking "
                          "the live state first; use getState, getStateData or toValueTree (getStoredStateData is "
                          "the engine's state-write road only)")
    for m in SET_STATE.finditer(code):
        argument = argument_of(code, m.end() - 1)
        if LIVE_READ.search(argument) and HOST_WORD.search(argument):
            faults.append(f"{relative}:{line_of(code, m.start())}: copies a plug-in's live state into a record beside "
                          "the one road; pair the record with the plug-in (setPlayedBy) and call takeLiveState, so "
                          "that the engine knows what the plug-in holds and never writes it back")
    if not relative.startswith("model/"):
        for m in RAW_DIRTY_READ.finditer(code):
            faults.append(f"{relative}:{line_of(code, m.start())}: reads the project's unsaved-changes flag as it "
                          "stands; use hasUnsavedChanges, which takes what the plug-ins changed first")
    lines = text.split("\n")
    for m in CHANGES_READ.finditer(code):
        line = line_of(code, m.start())
        asked = any(UNSAVED_WORDS.search(l) for l in lines[line - 1:line - 1 + QUESTION_REACH])
        if asked and "reportedAndOpenWindows" not in argument_of(code, m.end() - 1):
            faults.append(f"{relative}:{line}: asks or refuses over unsaved changes without what the plug-ins' open "
                          "windows changed; use hasUnsavedChanges (model::Project::Untaken::reportedAndOpenWindows)")
    if relative.startswith(("plugins/", "engine/")):
        allowed = []
        for signature in (r"\bbool\s+PluginHost::editorMayHoldUntoldChange\s*\(", r"\bbool\s+PluginHost::showsEditor\s*\("):
            m = re.search(signature, code)
            body = body_of(code, m.end()) if m else None
            if body is not None:
                start = code.find(body, m.start())
                allowed.append((m.start(), start + len(body)))
        for m in SHOWS_EDITOR.finditer(code):
            declared = re.search(r"\bbool\s+(\w+::)?$", code[code.rfind("\n", 0, m.start()) + 1:m.start()])
            if declared is None and not any(start <= m.start() < end for start, end in allowed):
                faults.append(f"{relative}:{line_of(code, m.start())}: takes a plug-in's open editor alone as a change "
                              "nobody told of; use PluginHost::editorMayHoldUntoldChange, which looks at what moved "
                              "in the window")
    if relative == "model/PluginState.cpp":
        for signature in PULLING_READS:
            m = re.search(signature, code)
            body = body_of(code, m.end()) if m else None
            if body is None:
                faults.append(f"{relative}: no definition matching {signature}: every read of a record takes the live "
                              "state first")
            elif "takeLiveState" not in body:
                faults.append(f"{relative}:{line_of(code, m.start())}: this read of a record does not take the live "
                              "state first (takeLiveState)")
    if relative == "model/PluginState.h":
        for m in re.finditer(r"\{\s*return\s+stateData\s*;\s*\}", code):
            declaration = code[code.rfind("\n", 0, m.start()) + 1:m.start()]
            if "getStoredStateData" not in declaration:
                faults.append(f"{relative}:{line_of(code, m.start())}: an inline accessor hands out a record's stored "
                              "data without taking the live state first")
    return faults


def check(source_root):
    """Every fault of the tree below source_root (the src folder), one line each."""
    faults = []
    for folder, _, files in os.walk(source_root):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, source_root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as source:
                faults.extend(check_file(relative, source.read()))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src"))
    args = parser.parse_args()
    faults = check(os.path.normpath(args.root))
    for fault in faults:
        print(f"check-plugin-records: {fault}", file=sys.stderr)
    if faults:
        print(f"check-plugin-records: {len(faults)} road(s) go around a plug-in record's one truth", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
