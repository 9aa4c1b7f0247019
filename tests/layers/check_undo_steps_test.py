#!/usr/bin/env python3
"""Feeds the undo-step check small planted trees and the real one.

Usage: check_undo_steps_test.py <scripts/check-undo-steps.py> <src folder>
"""

import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT, SOURCE_ROOT = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("check_undo_steps", SCRIPT)
check_undo_steps = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_undo_steps)

EXECUTOR = """
bool ActionExecutor::record (juce::UndoableAction* a)
{
    undoManager.beginNewTransaction ("x");
    return undoManager.perform (a);
}
"""


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        for path, text in {"model/ActionExecutor.cpp": EXECUTOR, "model/ActionExecutor.h": "juce::UndoManager& undoManager;\n",
                           "session/Session.h": "juce::UndoManager undoManager_ { 30000, 30 };\n"
                                                "model::ActionExecutor actionExecutor_ { undoManager_, *project_ };\n",
                           **files}.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)
        return check_undo_steps.check(src)


class UndoStepCheck(unittest.TestCase):
    def test_roads_around_the_executor_fail_naming_file_and_line(self):
        cases = [
            ("a tool pushing an action into the history",
             "ai/tools/Planted.cpp", "void f (kavrodaw::Session& s)\n{\n    s.getUndoManager().perform (new X());\n}\n", 3, "perform"),
            ("a view naming a step itself", "ui/tracks/Planted.cpp",
             "void f (juce::UndoManager& history)\n{\n    history.beginNewTransaction (\"Drag\");\n}\n", 3, "beginNewTransaction"),
            ("a member undo manager used in its own .cpp", "ui/mixer/Planted.cpp",
             "void Strip::f()\n{\n    undo->undo();\n}\n", 3, "undo"),
            ("an undo manager handed to a ValueTree", "model/Planted.cpp",
             "void f (juce::ValueTree t, juce::UndoManager& um)\n{\n    t.setProperty (\"a\", 1, &um);\n}\n", 3, "hands"),
            ("a second undo manager", "ui/debug/Planted.h", "struct P\n{\n    juce::UndoManager mine;\n};\n", 3, "of its own"),
            ("an executor that cannot judge", "ui/editor/Planted.h",
             "struct P\n{\n    model::ActionExecutor executor { undoManager };\n};\n", 3, "without the project"),
            ("an action recorded as performed elsewhere", "ai/registry/Planted.cpp",
             "void f (E& e, std::unique_ptr<A> a)\n{\n    e.perform (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (a)));\n}\n",
             3, "AlreadyPerformedDAWAction"),
        ]
        for label, path, text, line, words in cases:
            with self.subTest(label):
                files = {path: text}
                if path == "ui/mixer/Planted.cpp":
                    files["ui/mixer/Planted.h"] = "struct Strip\n{\n    juce::UndoManager* undo = nullptr;\n};\n"
                faults = run_check(files)
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(f"{path}:{line}:"), faults[0])
                self.assertIn(words, faults[0])

    def test_reading_the_history_and_the_executors_own_names_pass(self):
        faults = run_check({
            # A reference kept and read; an executor pointer named like an undo manager; words in
            # comments and strings.
            "ui/debug/History.cpp": "History::History (E& e) : undoManager (e.getUndoManager()) {}\n"
                                    "void History::f() { auto d = undoManager.getUndoDescription(); }\n",
            "ui/debug/History.h": "struct History\n{\n    juce::UndoManager& undoManager;\n};\n",
            "ui/arrangement/Drops.cpp": "void f (model::ActionExecutor* undo) { (void) undo->perform (std::move (a)); }\n"
                                        "// undoManager.perform (x) in a comment\n"
                                        "auto s = \"getUndoManager().perform (\";\n",
            "ui/mixer/ChannelStripRack.cpp": "(void) h->perform (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (s)));\n",
        })
        self.assertEqual(faults, [])

    def test_the_real_tree_passes(self):
        self.assertEqual(check_undo_steps.check(SOURCE_ROOT), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
