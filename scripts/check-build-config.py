#!/usr/bin/env python3
"""Holds the test command's one build configuration: with CI=true or without, it compiles the
same sources in the same units for the same targets with the same compiler.

Every script the test command runs that configures a build (scripts/test.sh itself and its
side stages, scripts/tsan-stress.sh and scripts/fuzz.sh) prints the CMake arguments it would
configure with, and stops, when KAVRO_PRINT_CONFIGURATION is set. This check runs each so with
CI unset and with CI=true, in otherwise the same environment and with build folders not made
yet (as on a fresh clone and in CI, where the compiler is chosen), and fails when the two
prints differ, or when such a script prints nothing or fails. So that no CI-only setting comes
in by another road, it also fails when
- a shell script the test command runs (scripts/test.sh, what it runs, and so on) reads CI:
  the word CI in its code, outside comments; a Python script it runs names "CI" in a string;
- CI's own entry, .ci/run, gives scripts/test.sh arguments (CMake arguments of its own);
- a CMake file of the tree (CMakeLists.txt, *.cmake) reads ENV{CI}.
Where CI must be quicker, it sets what cannot change what compiles from outside, through the
variables the scripts name for it (JOBS, CTEST_JOBS, FUZZ_SECONDS...).

Usage: scripts/check-build-config.py [--root <the tree>]
"""

import argparse
import difflib
import os
import re
import signal
import subprocess
import sys
import tempfile

TEST_COMMAND = "scripts/test.sh"
CI_ENTRY = ".ci/run"
SELF = "scripts/check-build-config.py"
PRINT_MODE = "KAVRO_PRINT_CONFIGURATION"
# Set for the prints this check runs: a script that reaches this check again before it prints
# runs its checks (and the installer before them) in print mode, which is a fault of its own.
INSIDE = "KAVRO_CHECKING_BUILD_CONFIGURATION"
# The build folders a print is made for: not made yet, so the compiler's choice is printed.
BUILD_FOLDERS = ("BUILD_DIR", "TSAN_BUILD_DIR", "FUZZ_BUILD_DIR")
PRINT_SECONDS = 60

SCRIPT_RUN = re.compile(r"(?<![\w./-])(?:\./)?(scripts/[\w.-]+\.(?:sh|py))\b")
CONFIGURES = re.compile(r"\bcmake\b[^\n]*\s-S\b")
READS_CI_SHELL = re.compile(r"\bCI\b")
READS_CI_PYTHON = re.compile(r"""["']CI["']""")
READS_CI_CMAKE = re.compile(r"\bENV\s*\{\s*CI\s*\}")


def shell_code(text):
    """The script's lines without their comments (a # that begins a word, outside quotes)."""
    lines = []
    for line in text.split("\n"):
        out, quote, i = [], None, 0
        while i < len(line):
            c = line[i]
            if quote:
                if c == "\\" and quote == '"':
                    out.append(line[i:i + 2])
                    i += 2
                    continue
                if c == quote:
                    quote = None
            elif c in "\"'":
                quote = c
            elif c == "#" and (i == 0 or line[i - 1] in " \t;|&("):
                break
            out.append(c)
            i += 1
        lines.append("".join(out))
    return lines


def python_code(text):
    """The script's lines without their comments (roughly: a # at the start or after a space)."""
    return [re.sub(r"(^|\s)#.*", "", line) for line in text.split("\n")]


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        return source.read()


def scripts_run(root):
    """The scripts the test command runs, itself first, following what each shell script runs."""
    found, queue = [], [TEST_COMMAND]
    while queue:
        path = queue.pop(0)
        if path in found or not os.path.isfile(os.path.join(root, path)):
            continue
        found.append(path)
        if path.endswith(".sh"):
            for line in shell_code(read(root, path)):
                queue.extend(match.group(1) for match in SCRIPT_RUN.finditer(line))
    return found


def configuration_printed(root, script, ci, folders):
    """(exit status, output) of the script's print mode, with CI unset or CI=true."""
    env = {name: value for name, value in os.environ.items() if name != "CI"}
    env.update({name: os.path.join(folders, name) for name in BUILD_FOLDERS})
    env[PRINT_MODE] = "1"
    env[INSIDE] = "1"
    if ci:
        env["CI"] = "true"
    process = subprocess.Popen(["bash", script], cwd=root, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               start_new_session=True)
    try:
        output, _ = process.communicate(timeout=PRINT_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        return None, output
    return process.returncode, output


def print_faults(root, script):
    if not any(PRINT_MODE in line for line in shell_code(read(root, script))):
        return [f"{script}: configures a build but has no print mode ({PRINT_MODE}=1 prints its CMake"
                f" arguments and stops), so what it configures with CI=true cannot be compared"]
    with tempfile.TemporaryDirectory() as folders:
        prints = {ci: configuration_printed(root, script, ci, folders) for ci in (False, True)}
    faults = []
    for ci, (status, output) in prints.items():
        named = "CI=true" if ci else "CI unset"
        if status is None:
            faults.append(f"{script}: its print mode ({named}) had not ended after {PRINT_SECONDS} s:"
                          f" it must print its CMake arguments and stop before doing anything else")
        elif status != 0 or not output.strip():
            faults.append(f"{script}: its print mode ({named}) "
                          + (f"failed (exit status {status})" if status != 0 else "printed nothing")
                          + (":\n" + output.rstrip() if output.strip() else ""))
    if faults:
        return faults
    without, with_ci = prints[False][1], prints[True][1]
    if without != with_ci:
        diff = "\n".join(difflib.unified_diff(without.splitlines(), with_ci.splitlines(),
                                              "CI unset", "CI=true", lineterm="", n=1))
        faults.append(f"{script}: configures another build with CI=true than without; the test command"
                      f" builds one configuration for everybody:\n{diff}")
    return faults


def reads_ci_faults(root, script):
    text = read(root, script)
    lines, pattern = (shell_code(text), READS_CI_SHELL) if script.endswith(".sh") else (python_code(text), READS_CI_PYTHON)
    return [f"{script}:{number}: reads CI: the test command runs this script, and what it configures"
            f" is the same with CI=true or without (set a run's speed from outside, through JOBS and the like)"
            for number, line in enumerate(lines, 1) if pattern.search(line)]


def ci_entry_faults(root):
    if not os.path.isfile(os.path.join(root, CI_ENTRY)):
        return []
    faults = []
    for number, line in enumerate(shell_code(read(root, CI_ENTRY)), 1):
        for run in re.finditer(r"scripts/test\.sh\b(.*)", line):
            if run.group(1).strip() and not re.match(r"\s*(&&|\|\||;|\||$)", run.group(1)):
                faults.append(f"{CI_ENTRY}:{number}: runs {TEST_COMMAND} with arguments of its own"
                              f" ({run.group(1).strip()}): CI runs the test command as the README gives it")
    return faults


def cmake_faults(root):
    faults = []
    for folder, folders, files in os.walk(root):
        # Build folders (each holds a CMakeCache.txt) and hidden ones are not the tree's.
        folders[:] = sorted(name for name in folders if not name.startswith(".")
                            and not os.path.isfile(os.path.join(folder, name, "CMakeCache.txt")))
        for name in sorted(files):
            if name != "CMakeLists.txt" and not name.endswith(".cmake"):
                continue
            path = os.path.join(folder, name)
            shown = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source.read().split("\n"), 1):
                    if READS_CI_CMAKE.search(re.sub(r"#.*", "", line)):
                        faults.append(f"{shown}:{number}: reads ENV{{CI}}: the build is the same with CI=true or without")
    return faults


def check(root):
    if os.environ.get(INSIDE):
        return [f"{SELF} ran inside a print of the configuration: a script the test command runs"
                f" reaches its checks before its print mode stops it ({PRINT_MODE} must be read first)"]
    if not os.path.isfile(os.path.join(root, TEST_COMMAND)):
        return [f"{TEST_COMMAND}: not found under {root}"]
    faults = []
    for script in scripts_run(root):
        if script == SELF:
            continue
        faults.extend(reads_ci_faults(root, script))
        if script.endswith(".sh") and (script == TEST_COMMAND
                                       or any(CONFIGURES.search(line) for line in shell_code(read(root, script)))):
            faults.extend(print_faults(root, script))
    faults.extend(ci_entry_faults(root))
    faults.extend(cmake_faults(root))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    arguments = parser.parse_args()
    faults = check(os.path.normpath(arguments.root))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-build-config: {len(faults)} ways the build with CI=true would differ from the one without",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
