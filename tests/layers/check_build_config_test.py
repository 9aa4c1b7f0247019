#!/usr/bin/env python3
"""Feeds the build configuration check copies of the scripts with a CI-only setting planted,
and the real tree.

Usage: check_build_config_test.py <scripts/check-build-config.py> <the project's root>
"""

import importlib.util
import os
import shutil
import sys
import tempfile
import unittest

SCRIPT, PROJECT_ROOT = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("check_build_config", SCRIPT)
check_build_config = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_build_config)

# What the check reads: the scripts, CI's entry and the CMake files it scans.
COPIED = ["scripts", ".ci", "CMakeLists.txt", "cmake", "bench/CMakeLists.txt"]


def check_planted(path, anchor, planted, before=True):
    """The check's faults on a copy of the tree where planted is put before (or after) anchor in
    path, or, with no anchor, where path is edited by planted (a function of its text)."""
    with tempfile.TemporaryDirectory() as root:
        for name in COPIED:
            source, copy = os.path.join(PROJECT_ROOT, name), os.path.join(root, name)
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            if os.path.isdir(source):
                shutil.copytree(source, copy)
            elif os.path.isfile(source):
                shutil.copy2(source, copy)
        target = os.path.join(root, path)
        with open(target) as source:
            text = source.read()
        if anchor is None:
            text = planted(text)
        else:
            assert anchor in text, f"{anchor!r} is no longer in {path}"
            text = text.replace(anchor, planted + anchor if before else anchor + planted, 1)
        with open(target, "w") as out:
            out.write(text)
        return check_build_config.check(root)


def configured_differently(script, difference):
    """The fault of a script whose prints differ, showing difference as a line of their diff."""
    return lambda fault: (fault.startswith(script + ": configures another build with CI=true")
                          and difference in fault.split("\n"))


def reads_ci(script):
    return lambda fault: fault.startswith(script + ":") and ": reads CI" in fault


TEST_PRINT = 'if [ -n "${KAVRO_PRINT_CONFIGURATION:-}" ]; then'
TSAN_PRINT = '    if [ -n "${KAVRO_PRINT_CONFIGURATION:-}" ]; then'
FUZZ_PRINT = 'if [ -n "${KAVRO_PRINT_CONFIGURATION:-}" ]; then'


class BuildConfigCheck(unittest.TestCase):
    def test_a_setting_planted_for_ci_alone_fails_naming_the_script_and_the_difference(self):
        cases = [
            ("no benchmarks in CI", "scripts/test.sh", TEST_PRINT,
             'if [ -n "${CI:-}" ]; then configuration+=(-DKAVRO_BUILD_BENCHMARKS=OFF); fi\n',
             [configured_differently("scripts/test.sh", "+-DKAVRO_BUILD_BENCHMARKS=OFF"), reads_ci("scripts/test.sh")]),
            # Read without the word: the prints still differ.
            ("other units in CI, read around the word", "scripts/test.sh", TEST_PRINT,
             "if env | grep -q '^C''I='; then configuration+=(-DKAVRO_UNITY_BATCH_SIZE=12); fi\n",
             [configured_differently("scripts/test.sh", "+-DKAVRO_UNITY_BATCH_SIZE=12")]),
            ("another compiler in CI", "scripts/test.sh", TEST_PRINT,
             'if [ "${CI:-}" = true ]; then configuration+=(-DCMAKE_CXX_COMPILER=g++); fi\n',
             [configured_differently("scripts/test.sh", "+-DCMAKE_CXX_COMPILER=g++"), reads_ci("scripts/test.sh")]),
            ("the sanitizer programs in other units in CI", "scripts/tsan-stress.sh", TSAN_PRINT,
             '    [ -z "${CI:-}" ] || configuration+=(-DKAVRO_UNITY_BATCH_SIZE=12)\n',
             [configured_differently("scripts/tsan-stress.sh", "+-DKAVRO_UNITY_BATCH_SIZE=12"),
              reads_ci("scripts/tsan-stress.sh")]),
            ("fewer fuzzers in CI", "scripts/fuzz.sh", FUZZ_PRINT,
             'if [ -n "${CI:-}" ]; then FUZZ_TARGETS=project_reader_fuzzer; fi\n',
             [configured_differently("scripts/fuzz.sh", "-outside_text_fuzzer"), reads_ci("scripts/fuzz.sh")]),
            # After the print: only the read shows it.
            ("a CI-only configure after the print", "scripts/test.sh", "./scripts/bootstrap.sh\n",
             'if [ -n "${CI:-}" ]; then configuration+=(-DKAVRO_BUILD_BENCHMARKS=OFF); fi\n',
             [reads_ci("scripts/test.sh")]),
            ("another compiler installed in CI", "scripts/bootstrap.sh", "set -euo pipefail\n",
             'if [ -n "${CI-}" ]; then NEEDED=(gcc); fi\n', [reads_ci("scripts/bootstrap.sh")]),
        ]
        for name, path, anchor, planted, expected in cases:
            with self.subTest(name):
                faults = check_planted(path, anchor, planted)
                self.assertEqual(len(faults), len(expected), faults)
                for matches in expected:
                    self.assertTrue(any(matches(fault) for fault in faults), faults)

    def test_ci_reaching_the_build_around_the_scripts_fails(self):
        cases = [
            ("CMakeLists.txt", "project(", "if(DEFINED ENV{CI})\n    set(KAVRO_UNITY_BATCH_SIZE 12)\nendif()\n",
             "CMakeLists.txt:"),
            ("cmake/KavroHelpers.cmake", "function(kavro_add_benchmark target)\n",
             '    if("$ENV{CI}" STREQUAL "true")\n        return()\n    endif()\n', "cmake/KavroHelpers.cmake:"),
            ("bench/CMakeLists.txt", "add_custom_target(kavro_benchmarks)\n",
             "if($ENV{ CI })\n    return()\nendif()\n", "bench/CMakeLists.txt:"),
        ]
        for path, anchor, planted, named in cases:
            with self.subTest(path):
                faults = check_planted(path, anchor, planted, before=path == "CMakeLists.txt")
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(named) and "ENV{CI}" in faults[0], faults)

        faults = check_planted(".ci/run", "exec ./scripts/test.sh", " -DKAVRO_BUILD_BENCHMARKS=OFF", before=False)
        self.assertEqual(len(faults), 1, faults)
        self.assertTrue(faults[0].startswith(".ci/run:") and "-DKAVRO_BUILD_BENCHMARKS=OFF" in faults[0], faults)

        # Without its print mode a side stage cannot be compared (and is not run).
        faults = check_planted("scripts/fuzz.sh", None, lambda text: text.replace("KAVRO_PRINT_CONFIGURATION", "KAVRO_PRINT"))
        self.assertTrue(any(fault.startswith("scripts/fuzz.sh: configures a build but has no print mode")
                            for fault in faults), faults)

    def test_what_cannot_change_the_build_passes(self):
        cases = [
            ("a comment naming CI", "scripts/test.sh", TEST_PRINT, "# CI runs this as a user does.\n"),
            ("a run setting from outside", "scripts/test.sh", "./scripts/bootstrap.sh\n",
             'CTEST_JOBS="${CTEST_JOBS:-4}"\n'),
            ("another variable with CI in its name", "scripts/fuzz.sh", FUZZ_PRINT,
             'FUZZ_SECONDS="${KAVRO_CI_SECONDS:-$FUZZ_SECONDS}"\n'),
            ("a script the test command does not run", "scripts/stress-tests.sh", "set -euo pipefail\n",
             'if [ -n "${CI:-}" ]; then exit 0; fi\n'),
            ("CI's entry setting how many jobs", ".ci/run", "exec ./scripts/test.sh", "export JOBS=2\n"),
        ]
        for name, path, anchor, planted in cases:
            with self.subTest(name):
                self.assertEqual(check_planted(path, anchor, planted), [])

    def test_the_tree_builds_one_configuration_with_ci_or_without(self):
        self.assertEqual(check_build_config.check(PROJECT_ROOT), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
