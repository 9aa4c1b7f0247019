#!/usr/bin/env python3
"""Feeds the check of the user's files' one door small planted trees and the real one.

Usage: check_user_file_writes_test.py <scripts/check-user-file-writes.py> <src folder>
"""

import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT, SOURCE_ROOT = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("check_user_file_writes", SCRIPT)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

DOOR = {"app/UserFileWriter.cpp"}
OWN_FILES = {"app/Settings.cpp": "the settings file"}


def run(files, own_files=None):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)
        return check.check(root, door=DOOR, own_files=OWN_FILES if own_files is None else own_files,
                           own_places={"the settings folder"})


BASE = {
    "app/UserFileWriter.cpp": "void UserFileWriter::write() { AtomicFileWriter::write (f, c); }\n",
    "app/Settings.cpp": "void save() { AtomicFileWriter::writeText (settingsFile, text); }\n",
}


class UserFileWritesCheck(unittest.TestCase):
    def test_a_planted_writer_outside_the_door_fails_naming_file_and_line(self):
        bypasses = [
            ("AtomicFileWriter::write", "    (void) AtomicFileWriter::write (chosen, content);\n"),
            ("AtomicFileWriter::writeText", "    AtomicFileWriter::writeText (chosen, text);\n"),
            ("a FileOutputStream", "    juce::FileOutputStream out (chosen);\n"),
            ("a move", "    temp.moveFileTo (chosen);\n"),
            ("a copy", "    source->copyFileTo (chosen);\n"),
            ("a replace", "    chosen.replaceWithText (text);\n"),
            ("rename()", "    std::rename (a, b);\n"),
            ("an open that creates", "    ::open (path, O_WRONLY | O_CREAT, 0644);\n"),
            ("an audio writer of its own", "    CheckedAudioFileWriter writer;\n"),
            ("a bounce into a file no grant holds", "    engine.bounceToFile (chosen, range, 48000.0, 24, \"WAV\");\n"),
            ("stems into files no grant holds", "    engine.bounceStemsToFiles (targets, range, 48000.0, 24, \"WAV\");\n"),
            ("the consent that asks nothing", "    auto g = UserFileWriter::open (r, UserFileWriter::documentsOwnFile());\n"),
            ("a piece-by-piece write opened by hand", "    (void) w.pending->open (chosen);\n"),
        ]
        for label, line in bypasses:
            with self.subTest(label):
                faults = run({**BASE, "ui/Export.cpp": "void exportIt()\n{\n" + line + "}\n"})
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith("src/ui/Export.cpp:3: "), faults[0])

    def test_the_door_grants_and_marked_own_files_pass(self):
        allowed = [
            "    engine.bounceToFile (grant, chosen, range, 48000.0, 24, \"WAV\");\n",
            "    engine->bounceStemsToFiles (*job.grant, targets, range, 48000.0, 24, \"WAV\");\n",
            "    // own file: the settings folder\n    AtomicFileWriter::write (settingsFile, content);\n",
            "    // A comment naming AtomicFileWriter::write (f) writes nothing.\n",
            "    auto grant = UserFileWriter::open (r, consent);\n    (void) grant.write (chosen, content);\n",
            "    (void) grant.begin (chosen, *w.pending);\n",
        ]
        for line in allowed:
            with self.subTest(line.strip()):
                self.assertEqual(run({**BASE, "ui/Export.cpp": "#include \"engine/files/CheckedAudioFileWriter.h\"\n"
                                                             "void exportIt()\n{\n" + line + "}\n"}), [])

    def test_a_mark_must_name_one_of_kavros_own_places_and_a_grant_marker_a_grant(self):
        faults = run({**BASE, "ui/Export.cpp": "// own file: the user's desktop\nAtomicFileWriter::write (f, c);\n"})
        self.assertEqual(faults, ["src/ui/Export.cpp:2: \"the user's desktop\" is not one of Kavro's own places (OWN_PLACES)"])
        faults = run({**BASE, "ui/Export.cpp": "CheckedAudioFileWriter writer; // through its grant\n"})
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("nothing here holds a UserFileWriter::Grant", faults[0])
        self.assertEqual(run({**BASE, "ui/Export.cpp": "void f (UserFileWriter::Grant& g);\n"
                                                       "CheckedAudioFileWriter writer; // through its grant\n"}), [])

    def test_an_own_file_that_handles_the_users_files_and_a_stale_entry_fail(self):
        faults = run({**BASE, "app/Settings.cpp": BASE["app/Settings.cpp"] + "auto g = UserFileWriter::open (r, c);\n"})
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("cannot be one of OWN_FILES", faults[0])
        faults = run(BASE, own_files={**OWN_FILES, "app/Gone.cpp": "gone"})
        self.assertEqual(faults, ["src/app/Gone.cpp: listed in OWN_FILES but not there"])

    def test_the_real_tree_writes_the_users_files_only_through_the_door(self):
        self.assertEqual(check.check(SOURCE_ROOT), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
