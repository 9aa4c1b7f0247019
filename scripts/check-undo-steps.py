#!/usr/bin/env python3
"""Checks that every edit reaches the undo history through model::ActionExecutor.

The executor is the one place that decides whether a step is recorded: it compares what
the project holds before and after each action, and an action that changed nothing
records no step and leaves the project unchanged. Code that goes around it records steps
that nothing judged. So, in src/:

- only src/model/ActionExecutor.cpp records into, names or steps through a juce::UndoManager
  (perform, beginNewTransaction, setCurrentTransactionName, undo, redo,
  undoCurrentTransactionOnly), and no code hands one to a juce::ValueTree call (its
  address as an argument);
- only the session holds a juce::UndoManager (src/session/Session.h);
- every model::ActionExecutor in src/ is given the project it judges by;
- an action performed before the executor saw it (model::AlreadyPerformedDAWAction) is
  recorded only where the caller judges its change itself (the list below says how).

Usage: check-undo-steps.py [--root <src folder>]
"""

import argparse
import os
import re
import sys

EXECUTOR_FILES = ("model/ActionExecutor.cpp", "model/ActionExecutor.h")
UNDO_MANAGER_HOME = "session/Session.h"

# Where a caller performs an action itself and hands it over recorded, and why that is judged.
PERFORMED_BEFORE = {
    "ui/mixer/ChannelStripRack.cpp": "the rack's insert step is recorded only when SetInsertsAction::changesAnything",
    "ui/editor/features/GenerationFeature.cpp": "a generated sample adds a track and its clip: always a change",
    "ui/editor/features/VideoImportFeature.cpp": "an imported video adds a track and its clip: always a change",
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".mm", ".inl")
STEP_MEMBERS = r"(perform|beginNewTransaction|setCurrentTransactionName|undo|redo|undoCurrentTransactionOnly)"
DECLARED = re.compile(r"\bUndoManager\s*[&*]?\s*(?:const\s+)?([A-Za-z_]\w*)\s*[;{(=,)\[]")
VALUE_DECLARED = re.compile(r"\bUndoManager\s+([A-Za-z_]\w*)\s*[;{(=]")
GETTER = r"(?:[A-Za-z_]\w*\s*(?:\.|->)\s*)*getUndoManager\s*\(\s*\)"
EXECUTOR_MADE = re.compile(r"\bActionExecutor\s+([A-Za-z_]\w*)\s*[{(]\s*([^,(){}]*?)\s*[})]")
PERFORMED_BEFORE_USE = re.compile(r"\bAlreadyPerformedDAWAction\b")


def code_lines(text):
    """The lines with comments and string literals blanked, numbered from 1."""
    out, in_block = [], False
    for number, line in enumerate(text.split("\n"), 1):
        result, i = [], 0
        while i < len(line):
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    i = len(line)
                    continue
                in_block, i = False, end + 2
                continue
            if line.startswith("//", i):
                break
            if line.startswith("/*", i):
                in_block, i = True, i + 2
                continue
            if line[i] == '"':
                j = i + 1
                while j < len(line) and line[j] != '"':
                    j += 2 if line[j] == "\\" else 1
                result.append('""')
                i = j + 1
                continue
            result.append(line[i])
            i += 1
        out.append((number, "".join(result)))
    return out


def sources(root):
    for directory, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(directory, name)
                yield path, os.path.relpath(path, root).replace(os.sep, "/")


def unit_of(relative):
    """A file and the header of the same name beside it share their members' names."""
    return os.path.splitext(relative)[0]


def check(root):
    faults = []
    files = []
    names = {}
    for path, relative in sources(root):
        with open(path, encoding="utf-8", errors="replace") as source:
            lines = code_lines(source.read())
        files.append((relative, lines))
        for _, line in lines:
            names.setdefault(unit_of(relative), set()).update(DECLARED.findall(line))

    handed_getter = re.compile(r"[,(=]\s*&\s*" + GETTER)
    for relative, lines in files:
        local = names.get(unit_of(relative), set())
        undo_expression = GETTER
        if local:
            undo_expression = r"(?:" + GETTER + r"|\b(?:" + "|".join(sorted(map(re.escape, local))) + r")\b)"
        stepped = re.compile(undo_expression + r"\s*(?:\.|->)\s*" + STEP_MEMBERS + r"\s*\(")
        handed = re.compile(r"[,(=]\s*&\s*" + undo_expression + r"\s*[,)]")
        in_executor = relative in EXECUTOR_FILES
        for number, line in lines:
            where = f"{relative}:{number}"
            if not in_executor:
                found = stepped.search(line)
                if found:
                    faults.append(f"{where}: calls the undo manager's {found.group(1)} past model::ActionExecutor; "
                                  "perform the edit through the executor, which decides whether it is a step")
                if handed.search(line) or handed_getter.search(line):
                    faults.append(f"{where}: hands the undo manager to another call, which would record steps "
                                  "past model::ActionExecutor")
            declared = VALUE_DECLARED.search(line)
            if declared and relative != UNDO_MANAGER_HOME:
                faults.append(f"{where}: holds an undo manager of its own ({declared.group(1)}); "
                              f"the one history is the session's ({UNDO_MANAGER_HOME})")
            for made in EXECUTOR_MADE.finditer(line):
                if not in_executor:
                    faults.append(f"{where}: makes model::ActionExecutor {made.group(1)} without the project; "
                                  "it judges each step by what the project holds, so give it the project")
            if PERFORMED_BEFORE_USE.search(line) and not in_executor and relative not in PERFORMED_BEFORE:
                faults.append(f"{where}: records an action performed before the executor saw it "
                              "(AlreadyPerformedDAWAction), which nothing judges; perform it through the executor")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that every edit reaches the undo history through the executor.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src"))
    arguments = parser.parse_args(argv)
    faults = check(os.path.normpath(arguments.root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-undo-steps: edits that go around model::ActionExecutor in {arguments.root}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
