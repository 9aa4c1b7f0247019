#!/usr/bin/env bash
# Runs a group of a test program's tests in one process (ctest's entry for a suite when
# the tests run as groups). Usage: run-test-group.sh <test program> <gtest filter>
# When a test ends the process (a crash, an abort, an exit), this names that test and runs
# the group's tests that had not started yet in a new process, until every test has run;
# the group then fails. What each process printed is passed through as it comes.
# Each process runs on a virtual display of its own (own-display.sh): the windows and menus
# its tests show meet no other group's, which on a shared display took the keyboard from them.
set -uo pipefail

program="$1"
filter="$2"
on_own_display="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/own-display.sh"
log="$(mktemp "${TMPDIR:-/tmp}/kavro-test-group.XXXXXX")"
trap 'rm -f "$log"' EXIT

# The tests a process started and the ones it saw to an end, by name.
started_tests() { sed -n 's/^\[ RUN      \] \([^ ]*\).*/\1/p' "$log"; }
ended_tests() { sed -n -E 's/^\[ *(OK|FAILED|SKIPPED) *\] ([^ ]+) \(.*/\2/p' "$log"; }
failed_tests() { sed -n -E 's/^\[  FAILED  \] ([^ ]+) \(.*/\1/p' "$log"; }

# The process's own account of where it ended (tests/support/TestMain.cpp) gives the frames
# of the test program as offsets: named here, with their files and lines, while the program
# is at hand.
name_test_process_frames()
{
    command -v addr2line >/dev/null 2>&1 || return 0
    local offsets
    mapfile -t offsets < <(sed -n '/^test process: /,$p' "$log" | grep -F -- "$program(" \
        | sed -n -E 's/.*\(\+(0x[0-9a-f]+)\)\[0x[0-9a-f]+\]$/\1/p' | head -n 40)
    [ "${#offsets[@]}" = 0 ] && return 0
    echo "test group: where the test process ended, innermost first:"
    addr2line -C -f -p -i -e "$program" "${offsets[@]}" | sed 's/^/test group:   /'
}

# Each process has a /dev/shm of its own where the system allows it (as root): a JACK server a
# test starts removes, when it stops, the database JACK's clients keep there, and a client of
# another group opening it meanwhile met it half made and ended on a bus error.
own_shm=()
# shellcheck disable=SC2016 # expanded inside
shm_inside='mount -t tmpfs -o mode=1777 kavro-group-shm /dev/shm && exec "$@"'
if [ "$(id -u)" = 0 ] && [ -d /dev/shm ] && command -v unshare >/dev/null 2>&1 \
    && unshare --mount -- bash -c "$shm_inside" bash true >/dev/null 2>&1; then
    own_shm=(unshare --mount -- bash -c "$shm_inside" bash)
fi

failed=0
failures=()
while :; do
    "${own_shm[@]}" "$on_own_display" "$program" --gtest_filter="$filter" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    [ "$status" = 0 ] && break
    failed=1
    mapfile -t -O "${#failures[@]}" failures < <(failed_tests)

    mapfile -t started < <(started_tests)
    [ "${#started[@]}" = 0 ] && break
    last="${started[-1]}"
    if ended_tests | grep -qxF -- "$last"; then
        # Every test that started ended: the process ended on its own (a failed test).
        break
    fi
    echo "test group: ${last} ended the test process (exit status ${status}) before it finished"
    name_test_process_frames
    failures+=("${last} (ended the process)")

    # The group's tests after it, each in the order the program lists them.
    mapfile -t remaining < <("$program" --gtest_list_tests --gtest_filter="$filter" \
        | awk '/^[^ ]/ { suite = $1; next } /^  / { print suite $1 }' | grep -vxF -f <(started_tests))
    [ "${#remaining[@]}" = 0 ] && break
    echo "test group: the group's other ${#remaining[@]} test(s) run in a new process"
    filter="$(IFS=:; echo "${remaining[*]}")"
done
if [ "$failed" != 0 ]; then
    if [ "${#failures[@]}" = 0 ]; then
        echo "test group: FAILED: the test process ended with exit status ${status} outside any test"
    else
        echo "test group: FAILED: $(printf '%s, ' "${failures[@]}" | sed 's/, $//')"
    fi
fi
exit "$failed"
