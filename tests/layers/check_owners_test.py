#!/usr/bin/env python3
"""Feeds the owners' check small planted trees and the real one.

Usage: check_owners_test.py <scripts/check-owners.py> <src folder>
"""

import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT, SOURCE_ROOT = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("check_owners", SCRIPT)
check_owners = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_owners)


def faults_of(path, text):
    with tempfile.TemporaryDirectory() as root:
        full = os.path.join(root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write(text)
        return check_owners.check(os.path.join(root, "src"))


class OwnersCheck(unittest.TestCase):
    def test_code_around_an_owner_fails_with_file_line_and_the_owner(self):
        cases = [
            ("ui/editor/MainEditorKeys.cpp", "    session_.getUndoManager().undo();\n", "model::ActionExecutor"),
            ("ui/debug/History.cpp", "    if (undoManager.redo())\n", "model::ActionExecutor"),
            ("session/Session.cpp", "    undoManager_->undoCurrentTransactionOnly();\n", "model::ActionExecutor"),
            ("ui/arrangement/Grid.cpp", "        if (tempo.barAt (b + 0.0005).beatInBar < 0.001)\n", "beatLineAtOrAfter"),
            ("engine/transport/Click.cpp", "    accent = meters->barAt (boundary).beatInBar <= 0.5;\n", "beatLineAtOrAfter"),
            ("ai/tools/MixerTools.cpp", "    const auto before = project.snapshotContent();\n", "DAWAction::getTargets"),
            ("ui/mixer/ChannelStripComponent.cpp", "    if (p->snapshotContent (targets).sameAs (start))\n", "DAWAction::getTargets"),
        ]
        for path, line, owner in cases:
            with self.subTest(path=path):
                faults = faults_of(path, "// planted\n" + line)
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith("src/" + path + ":2: "), faults[0])
                self.assertIn(owner, faults[0])

    def test_the_owners_themselves_comments_and_other_calls_pass(self):
        cases = [
            ("model/ActionExecutor.cpp", "    (void) (undoing ? undoManager.undo() : undoManager.redo());\n"),
            ("model/TempoMap.cpp", "    if (position.beatInBar < 0.001)\n"),
            ("ui/editor/MainEditorKeys.cpp", "    const bool undone = executor.undo();\n"),
            ("ui/editor/MainEditorKeys.cpp", "    // never getUndoManager().undo() here\n"),
            ("ui/pianoroll/Ruler.cpp", "    marks.push_back ({ beat, line.startsBar(), line.beatInBar + 1 });\n"),
            ("model/ActionExecutor.cpp", "        before = attachedProject->snapshotContent (targets);\n"),
            ("ai/tools/MixerTools.cpp", "    // no snapshotContent() here: the executor judges the call\n"),
        ]
        for path, line in cases:
            with self.subTest(path=path, line=line):
                self.assertEqual(faults_of(path, line), [])

    def test_the_tree_keeps_to_its_owners(self):
        self.assertEqual(check_owners.check(SOURCE_ROOT), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
