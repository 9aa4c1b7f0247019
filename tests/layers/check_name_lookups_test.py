#!/usr/bin/env python3
"""Feeds the name-lookup check planted tool and chat code, and the real tree.

Usage: check_name_lookups_test.py <scripts/check-name-lookups.py> <src folder>
"""

import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT, SOURCE_ROOT = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("check_name_lookups", SCRIPT)
check_name_lookups = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_name_lookups)


def check_planted(path, body):
    with tempfile.TemporaryDirectory() as root:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write("// planted\nnamespace kavrodaw::ai\n{\n" + body + "\n}\n")
        return check_name_lookups.check(root)


class NameLookupCheck(unittest.TestCase):
    def test_a_name_matched_by_a_part_of_it_fails_naming_file_and_line(self):
        bypasses = [
            ("ai/tools/NewTool.cpp", "if (track->getName().containsIgnoreCase (wanted)) return track;", "containsIgnoreCase"),
            ("ai/tools/NewTool.cpp", "if (d.name.toLowerCase().contains (query)) return d;", "contains"),
            ("ai/chat/NewCommand.cpp", "if (name.startsWithIgnoreCase (typed)) found = t;", "startsWithIgnoreCase"),
            ("ai/actions/NewAction.cpp", "if (lowerName.indexOf (candidate) >= 0) return s;", "indexOf"),
            ("ai/registry/Helper.cpp", "return bus->getName().endsWith (given);", "endsWith"),
            ("ai/tools/NewTool.cpp", "if (choice->choices[i].containsIgnoreCase (text)) return i;", "containsIgnoreCase"),
            ("ai/tools/NewTool.cpp", "for (const auto& d : manager->searchPlugins (pluginName)) return d;", "searchPlugins"),
            ("ai/tools/NewTool.cpp", "auto* track = project.getTrackByName (args[\"track\"].toString());", "getTrackByName"),
            ("ai/chat/NewCommand.cpp", "auto* bus = project.getBusByName (busName);", "getBusByName"),
            ("ai/tools/NewTool.cpp", "return project.getVCAGroupByName (groupName);", "getVCAGroupByName"),
            # Every folder under ai is read, not only the tools' and the chat's.
            ("ai/generators/NewBuilder.cpp", "if (d.name.toLowerCase().contains (wanted)) return d;", "contains"),
            ("ai/someday/NewFolder.cpp", "for (const auto& d : manager.searchPlugins (term)) return d;", "searchPlugins"),
        ]
        for path, body, method in bypasses:
            with self.subTest(body=body):
                faults = check_planted(path, body)
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(path + ":4: " + method), faults[0])
                self.assertIn("NameResolver", faults[0])

    def test_exact_tests_phrases_and_said_reasons_pass(self):
        passing = [
            # A list's contains and indexOf test membership exactly.
            "if (names.contains (name)) return;",
            "if (favourites.contains (key)) return;",
            "const int at = toolNames.indexOf (name);",
            # A request's own phrases and a text's literal words.
            "if (lower.startsWith (\"add plugin \")) return;",
            "if (name.contains (\"drum\")) score += 30;",
            # Text that holds no name.
            "if (text.contains (line)) return;",
            # The resolver itself, and code that says why it is no lookup.
            "// Not a name lookup: a sample's words weigh in its score.\nif (sampleName.contains (role)) score += 20;",
            "if (preset.contains (word)) score++; // not a name lookup: scoring only",
        ]
        for body in passing:
            with self.subTest(body=body):
                self.assertEqual(check_planted("ai/tools/Tool.cpp", body), [])
        self.assertEqual(check_planted("ai/registry/NameResolver.cpp", "if (candidateKey (c).contains (key)) fits.push_back (i);"), [])
        # Only tool and chat code is held to it.
        self.assertEqual(check_planted("ui/mixer/Strip.cpp", "if (name.containsIgnoreCase (typed)) return;"), [])

    def test_the_tree_finds_names_only_through_the_resolver(self):
        self.assertEqual(check_name_lookups.check(SOURCE_ROOT), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
