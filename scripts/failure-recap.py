#!/usr/bin/env python3
"""Repeats what failed in a test run's log, briefly: ctest's summary, every GoogleTest failure
with its message, the end of a test that timed out or crashed, and sanitizer reports.
Usage: scripts/failure-recap.py LOG"""
import re
import sys

BLOCK_LINES = 45       # lines kept of one failure's message
CRASH_TAIL = 60        # lines kept of the end of a test that crashed or timed out
MAX_BLOCKS = 12
PROCESS_END_CONTEXT = 15  # lines kept of what a test process printed before it ended in a test
BACKTRACE_LINES = 40
HEADLINES = 6             # one-line failures put first
HEADLINE_CHARACTERS = 400

status_line = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: ")
bad_status = re.compile(r"\*\*\*(Timeout|Exception|Failed)|Subprocess aborted|Child aborted")
failure_start = re.compile(r"^\S.*:\d+: Failure$|^unknown file: Failure$|^C\+\+ exception with description")
backtrace_line = re.compile(r"\[0x[0-9a-f]+\]$")
sanitizer_start = re.compile(r"^(WARNING|ERROR): (ThreadSanitizer|AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)")


def main():
    with open(sys.argv[1], errors="replace") as f:
        lines = f.read().splitlines()

    # First one line for each failure, with where it was and what it said: whoever reads only the
    # first lines after the run's verdict learns what failed.
    headlines = []
    current_test = "?"
    process_end = None
    for i, line in enumerate(lines):
        started = re.match(r"^\[ RUN      \] (\S+)", line)
        if started:
            current_test = started.group(1)
        if failure_start.search(line):
            said = [follow.strip() for follow in lines[i + 1:i + 4] if follow.strip() and not follow.startswith("[")]
            where = re.sub(r":? Failure$", "", line)
            headlines.append(f"{current_test}: {where}: {' | '.join(said)}")
        elif line.startswith("test process: ") or sanitizer_start.search(line):
            headlines.append(f"{current_test}: {line}")
            process_end = len(headlines) - 1 if line.startswith("test process: ") else None
        elif line.startswith("test group:   ") and process_end is not None and "TestMain.cpp" not in line:
            # the innermost frame the group runner named, past the report's own
            headlines[process_end] += ", in " + line[len("test group:   "):].strip()
            process_end = None
    for headline in list(dict.fromkeys(headlines))[:HEADLINES]:
        print("failed: " + headline[:HEADLINE_CHARACTERS])

    # ctest's own summary and the list of failed tests.
    for i, line in enumerate(lines):
        if re.search(r"tests passed, \d+ tests? failed out of", line):
            print(line)
            for follow in lines[i + 1:i + 200]:
                if follow.startswith("Errors while running CTest") or status_line.search(follow):
                    break
                if follow.strip() and not follow.startswith("Total Test time"):
                    print(follow)
            break

    blocks = 0
    i = 0
    while i < len(lines) and blocks < MAX_BLOCKS:
        line = lines[i]
        if failure_start.search(line) or sanitizer_start.search(line):
            # the message up to the test's end; a long one (a program's log) keeps its start and its end
            end = i + 1
            while end < len(lines) and not lines[end].startswith("[  FAILED  ]") \
                    and not lines[end].startswith("[       OK ]") and not status_line.search(lines[end]):
                end += 1
            block = lines[i:end + 1 if end < len(lines) and lines[end].startswith("[  FAILED  ]") else end]
            if len(block) > BLOCK_LINES:
                head = BLOCK_LINES // 3
                block = block[:head] + [f"[... {len(block) - BLOCK_LINES} lines ...]"] + block[len(block) - (BLOCK_LINES - head):]
            print("----")
            print("\n".join(block))
            blocks += 1
            i = end
            continue
        if status_line.search(line) and re.search(r"\*\*\*(Timeout|Exception)|Subprocess aborted|Child aborted", line):
            # a test that crashed or ran out of time: what it printed last
            end = i + 1
            while end < len(lines) and not status_line.search(lines[end]) \
                    and not re.search(r"tests passed, \d+ tests? failed", lines[end]):
                end += 1
            print("----")
            print(line)
            tail = lines[max(i + 1, end - CRASH_TAIL):end]
            if end - (i + 1) > len(tail):
                print(f"[... {end - (i + 1) - len(tail)} earlier lines of its output above ...]")
            print("\n".join(tail))
            blocks += 1
            i = end
            continue
        i += 1

    # A test process that ended in a test: the group runner's account, and the process's own
    # last words (which test, and where) with the lines it printed just before.
    for i, line in enumerate(lines):
        if line.startswith("test process: "):
            print("----")
            print("\n".join(lines[max(0, i - PROCESS_END_CONTEXT):i]))
            print(line)
            for follow in lines[i + 1:i + 1 + BACKTRACE_LINES]:
                if not backtrace_line.search(follow):
                    break
                print(follow)
        elif line.startswith("test group: "):
            print(line)

    failed = sorted({re.sub(r" \(\d+ ms\)$", "", l) for l in lines
                     if l.startswith("[  FAILED  ]") and "listed below" not in l})
    if failed:
        print("----")
        print("\n".join(failed))


if __name__ == "__main__":
    main()
