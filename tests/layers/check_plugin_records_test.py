#!/usr/bin/env python3
"""Feeds the plug-in record check small planted trees and the real one.

Usage: check_plugin_records_test.py <scripts/check-plugin-records.py> <src folder>
"""

import importlib.util
import os
import shutil
import sys
import tempfile
import unittest

SCRIPT, SOURCE_ROOT = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("check_plugin_records", SCRIPT)
check_plugin_records = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_plugin_records)

RECORD_FILES = ["model/PluginState.h", "model/PluginState.cpp"]


class PluginRecordCheck(unittest.TestCase):
    def run_check(self, files, replace=None):
        """The faults of a tree holding the real record files (one edited as `replace` says) and `files`."""
        with tempfile.TemporaryDirectory() as root:
            src = os.path.join(root, "src")
            for relative in RECORD_FILES:
                os.makedirs(os.path.join(src, os.path.dirname(relative)), exist_ok=True)
                shutil.copy(os.path.join(SOURCE_ROOT, relative), os.path.join(src, relative))
            if replace is not None:
                relative, old, new = replace
                path = os.path.join(src, relative)
                with open(path) as f:
                    text = f.read()
                self.assertIn(old, text, "the planted edit no longer matches the record's file")
                with open(path, "w") as f:
                    f.write(text.replace(old, new, 1))
            for relative, text in files.items():
                path = os.path.join(src, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(text)
            return check_plugin_records.check(src)

    def test_the_real_tree_passes(self):
        self.assertEqual(check_plugin_records.check(SOURCE_ROOT), [])

    def test_roads_around_the_record_fail_with_file_and_line(self):
        cases = [
            ("a stored read in a save road", "session/DocumentService.cpp",
             "void f (const model::PluginState& s)\n{\n    auto d = s.getStoredStateData();\n}\n", 3, "stored data"),
            ("a stored read in a tool", "ai/tools/PluginTools.cpp",
             "auto d = state->getStoredStateData ();\n", 1, "stored data"),
            ("a host's live state copied into a record", "ui/mixer/ChannelStripRack.cpp",
             "void f (model::PluginState& state, const plugins::PluginHost& host)\n{\n    state.setState (host.getState());\n}\n",
             3, "beside the one road"),
            ("an instrument's live state copied around the road", "model/TrackInstrument.cpp",
             "instrumentPlugin->setState (hosting().getStateForStore (*instrumentHost));\n", 1, "beside the one road"),
        ]
        for label, file, text, line, words in cases:
            with self.subTest(label):
                faults = self.run_check({file: text})
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(f"{file}:{line}:", faults[0])
                self.assertIn(words, faults[0])

    def test_what_the_one_road_allows_passes(self):
        files = {
            # The engine's write road reads the record as stored.
            "engine/processors/InsertChainSync.cpp": "const auto& data = state.getStoredStateData();\n",
            # A record's own data copied into another record, and an edit written into one.
            "model/InsertActions.cpp": "kept.setState (current->getState());\nstate->setState (snap.before);\n",
            # Words in comments and texts are no code.
            "ui/Other.cpp": "// state.setState (host.getState()) and getStoredStateData()\n"
                            "auto t = juce::String (\"getStoredStateData()\");\n",
        }
        self.assertEqual(self.run_check(files), [])

    def test_a_read_of_the_record_that_does_not_take_the_live_state_fails(self):
        cases = [
            ("model/PluginState.cpp", "juce::ValueTree PluginState::toValueTree() const\n{\n    (void) takeLiveStateOnMessageThread();",
             "juce::ValueTree PluginState::toValueTree() const\n{", "does not take the live state"),
            ("model/PluginState.cpp", "    // A copy is a snapshot: it holds what the plug-in plays now.\n    (void) other.takeLiveStateOnMessageThread();",
             "", "does not take the live state"),
            ("model/PluginState.h", "[[nodiscard]] juce::MemoryBlock getState() const;",
             "[[nodiscard]] juce::MemoryBlock getState() const { return stateData; }", "inline accessor"),
        ]
        for file, old, new, words in cases:
            with self.subTest(file=file, old=old):
                faults = self.run_check({}, (file, old, new))
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(words, faults[0])

    def test_an_open_editor_taken_alone_as_a_change_fails(self):
        allowed = ("bool PluginHost::editorMayHoldUntoldChange() const\n{\n    if (! showsEditor())\n        return false;\n"
                   "    return faceMoved();\n}\n"
                   "bool PluginHost::showsEditor() const\n{\n    return open;\n}\n")
        self.assertEqual(self.run_check({"plugins/PluginHostRecord.cpp": allowed}), [])
        cases = [
            ("a take of untold changes", "plugins/PluginHostRecord.cpp",
             allowed + "bool PluginHost::takeUntoldChange (Untold what)\n{\n    return takeReportedChange() || showsEditor();\n}\n",
             13),
            ("an engine road", "engine/processors/InsertChainSync.cpp", "if (host->showsEditor ())\n    changed = true;\n", 1),
        ]
        for label, file, text, line in cases:
            with self.subTest(label):
                faults = self.run_check({file: text})
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(f"{file}:{line}:", faults[0])
                self.assertIn("editorMayHoldUntoldChange", faults[0])

    def test_the_unsaved_changes_flag_read_around_what_the_plug_ins_changed_fails(self):
        cases = [
            ("the raw flag in the title", "ui/editor/MainEditorDocument.cpp",
             "bool marked (model::Project& project)\n{\n    return project.isDirty();\n}\n", 3, "as it stands"),
            ("the raw flag through the session", "ui/Other.cpp", "auto d = session_.getProject().isDirty ();\n", 1, "as it stands"),
            ("a question without the open windows", "ui/editor/features/DocumentCommands.cpp",
             "if (! project.hasUnsavedChanges())\n    return true;\nask (\"Unsaved changes\", \"Save changes?\");\n", 1,
             "open windows"),
            ("a refusal without the open windows", "ai/tools/ProjectTools.cpp",
             "if (project.hasUnsavedChanges (model::Project::Untaken::reported))\n"
             "    return tools::refuse (\"The open project has unsaved changes: save it first.\");\n", 1, "open windows"),
        ]
        for label, file, text, line, words in cases:
            with self.subTest(label):
                faults = self.run_check({file: text})
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(f"{file}:{line}:", faults[0])
                self.assertIn(words, faults[0])

    def test_reads_of_the_flag_that_take_what_the_plug_ins_changed_pass(self):
        files = {
            # The model reads its own flag; the title's cheap read asks nothing.
            "model/ActionExecutor.cpp": "const bool was = attachedProject->isDirty();\n",
            "ui/editor/MainEditorDocument.cpp": "if (session_.getProject().hasUnsavedChanges())\n    title << \" *\";\n",
            # Another class's own flag of that name.
            "library/preview/WaveformThumbnailCache.cpp": "if (isDirty())\n    save();\n",
            # A question that takes the open windows' changes first.
            "ui/editor/features/DocumentCommands.cpp":
                "if (! project.hasUnsavedChanges (model::Project::Untaken::reportedAndOpenWindows))\n    return true;\n"
                "ask (\"Unsaved changes\");\n",
        }
        self.assertEqual(self.run_check(files), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
