#!/usr/bin/env python3
"""Feeds the placeholder check planted view code, and the real tree.

Usage: check_placeholders_test.py <scripts/check-placeholders.py> <src folder>
"""

import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT, SOURCE_ROOT = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("check_placeholders", SCRIPT)
check_placeholders = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_placeholders)


def check_planted(path, body):
    with tempfile.TemporaryDirectory() as root:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write("// planted\nnamespace kavrodaw::ui\n{\n" + body + "\n}\n")
        return check_placeholders.check(root)


class PlaceholderCheck(unittest.TestCase):
    def test_a_placeholder_set_by_hand_fails_naming_file_and_line(self):
        bypasses = [
            ("ui/settings/NewPanel.cpp", "searchBox.setTextToShowWhenEmpty (\"Search commands...\", juce::Colours::grey);"),
            ("ui/debug/NewTab.cpp", "field.setTextToShowWhenEmpty (text, getTheme().borderStrong);"),
            ("ui/library/NewBrowser.h", "editor->setTextToShowWhenEmpty (\"Filter\", colour);"),
        ]
        for path, body in bypasses:
            with self.subTest(body=body):
                faults = check_planted(path, body)
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(path + ":4: setTextToShowWhenEmpty"), faults[0])
                self.assertIn("setThemePlaceholder", faults[0])

    def test_the_one_road_a_view_of_its_own_palette_and_words_pass(self):
        passing = [
            "setThemePlaceholder (searchBox, \"Search commands...\", &Theme::textMuted);",
            "// The panel is drawn in its own palette in every theme.\neditor.setTextToShowWhenEmpty (hint, col::textMuted);",
            "bars.setTextToShowWhenEmpty (\"bars\", col::textMuted); // the panel's own palette",
            "// setTextToShowWhenEmpty is not called here",
            "const char* help = \"call setTextToShowWhenEmpty (text, colour)\";",
        ]
        for body in passing:
            with self.subTest(body=body):
                self.assertEqual(check_planted("ui/generation/Panel.cpp", body), [])
        self.assertEqual(check_planted("ui/ThemeColours.cpp", "editor.setTextToShowWhenEmpty (text, colour (t));"), [])

    def test_the_tree_sets_placeholders_only_through_the_one_road(self):
        self.assertEqual(check_placeholders.check(SOURCE_ROOT), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
