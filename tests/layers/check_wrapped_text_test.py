#!/usr/bin/env python3
"""Feeds the wrapped text box check planted view code, and the real tree.

Usage: check_wrapped_text_test.py <scripts/check-wrapped-text.py> <src folder>
"""

import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT, SOURCE_ROOT = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("check_wrapped_text", SCRIPT)
check_wrapped_text = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_wrapped_text)


def check_planted(path, body):
    with tempfile.TemporaryDirectory() as root:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write("// planted\nnamespace kavrodaw::ui\n{\n" + body + "\n}\n")
        return check_wrapped_text.check(root)


class WrappedTextCheck(unittest.TestCase):
    def test_a_text_editor_made_word_wrapped_or_fed_around_the_box_fails_naming_file_and_line(self):
        bypasses = [
            ("ui/welcome/NewDialog.cpp", "messageEditor.setMultiLine (true, true);", "setMultiLine"),
            ("ui/debug/NewTab.cpp", "log.setMultiLine (true);", "setMultiLine"),
            ("ui/library/NewPane.h", "editor->setMultiLine (shouldWrap, true);", "setMultiLine"),
            ("shell/NewWindow.cpp", "notes.setMultiLine (true, wrap);", "setMultiLine"),
            ("ui/generation/NewPanel.cpp", "prompt.setMultiLine (\n    true, true);", "setMultiLine"),
            ("ui/remix/NewPanel.cpp", "ideas.juce::TextEditor::setText (reply, false);", "TextEditor::setText"),
            ("ui/chat/NewBox.cpp", "box.juce::TextEditor::setInputFilter (&mine, false);", "TextEditor::setInputFilter"),
            ("ui/editor/NewBox.cpp", "box.TextEditor::setInputRestrictions (100000);", "TextEditor::setInputRestrictions"),
        ]
        for path, body, named in bypasses:
            with self.subTest(body=body):
                faults = check_planted(path, body)
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(path + ":4: " + named), faults[0])
                self.assertIn("WrappedTextBox", faults[0])

    def test_the_one_road_single_lines_unwrapped_lines_and_words_pass(self):
        passing = [
            "WrappedTextBox notes { 2000 };",
            "searchField.setMultiLine (false);",
            "promptEditor.setMultiLine (false, true);",
            "code.setMultiLine (true, false);",
            "// setMultiLine (true, true) is the box's own",
            "const char* help = \"setMultiLine (true, true)\";",
            "box.setText (reply, false);",
            "return juce::TextEditor::keyPressed (key);",
        ]
        for body in passing:
            with self.subTest(body=body):
                self.assertEqual(check_planted("ui/generation/Panel.cpp", body), [])
        self.assertEqual(check_planted("ui/WrappedTextBox.cpp", "juce::TextEditor::setMultiLine (true, true);"), [])

    def test_the_tree_makes_word_wrapped_boxes_only_through_the_one_road(self):
        self.assertEqual(check_wrapped_text.check(SOURCE_ROOT), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
