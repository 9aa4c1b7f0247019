#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Usage: scripts/test.sh [extra CMake arguments...]
# BUILD_DIR (default: build), JOBS (default: the number of cores), BUILD_JOBS (compiles at once
# in the main build; default: JOBS + 2) and CTEST_JOBS (tests run at once; default: twice JOBS)
# can be set.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"

# One configuration for everybody: a newcomer's run, a developer's and CI's build the same
# sources in the same units with the same compiler, so what CI proves is what a user runs.
# Every benchmark is built (its figures are quoted in the README); the test programs' own code
# is compiled unoptimised and debug information is line tables only (a report still names file
# and line); each target is one unity unit (its headers parsed once) and clang, where it is
# installed, compiles this tree about a quarter faster than GCC. Each test suite runs in one
# process (KAVRO_TEST_GROUPS): starting a test process costs more than most tests.
# Nothing here may read CI: scripts/check-build-config.py runs this part with and without it
# and fails on any difference.
configuration=(-DKAVRO_BUILD_TESTS=ON -DKAVRO_BUILD_BENCHMARKS=ON -DKAVRO_UNOPTIMISED_TESTS=ON
               -DKAVRO_UNITY_BATCH_SIZE=0 -DKAVRO_TEST_GROUPS=ON
               "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
# The compiler is chosen when a build folder is first configured (CMake keeps it after that).
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] && command -v clang++ >/dev/null 2>&1; then
    configuration+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
configuration+=("$@")
if [ -n "${KAVRO_PRINT_CONFIGURATION:-}" ]; then
    printf '%s\n' "${configuration[@]}"
    exit 0
fi

./scripts/bootstrap.sh

# Every include of src/ points down the layer order (the table is in the script).
./scripts/check-layers.py
# Tool and chat code finds what a name names only through the one resolver (NameResolver).
./scripts/check-name-lookups.py
# Every call into a hosted plug-in's state, programs and making goes through its one road.
./scripts/check-plugin-calls.py
# Rules with one owner: the undo history is stepped by the executor alone, and the bars and
# beats are walked through the tempo map's beat grid (the rules are in the script).
./scripts/check-owners.py
# Every read of a plug-in's record takes what the plug-in plays first (see the script).
./scripts/check-plugin-records.py

# Every file the user chose or owns is written through UserFileWriter (the script holds the
# list of Kavro's own files and places).
./scripts/check-user-file-writes.py
# Every edit reaches the undo history through the action executor, which decides what is a step.
./scripts/check-undo-steps.py
# An empty editor's placeholder comes only through setThemePlaceholder, which makes it read.
./scripts/check-placeholders.py
# A text box that wraps at words is made only as a WrappedTextBox, which bounds what it holds.
./scripts/check-wrapped-text.py
# With CI=true or without, the test command and its side stages configure one build (see the script).
./scripts/check-build-config.py

JOBS="${JOBS:-$(nproc)}"
# Most tests spend their time waiting: on a message loop, a display, a child process or a
# server on 127.0.0.1. Run one test per core and the cores stand idle a third of the time.
CTEST_JOBS="${CTEST_JOBS:-$(( JOBS * 2 ))}"

cmake -S . -B "$BUILD_DIR" -G Ninja "${configuration[@]}"
# Two compiles more than JOBS, as ninja does by default: one that waits for the disk or for a
# link leaves its core to another, and on a machine busy with other work the build keeps its
# share of the cores.
BUILD_JOBS="${BUILD_JOBS:-$(( JOBS + 2 ))}"

# GUI tests need a display: the suite runs under a virtual X server when none is set.
# -noreset: the server otherwise resets whenever its last client leaves, dropping a
# test that connects at that moment.
# The tests that start the real program run side by side, KAVRO_DESKTOP_SLOTS at a time, where
# each can have a /var/tmp and a loopback of its own (tests/shell/DesktopTurns.cmake); elsewhere
# they take turns. The default is one at a time: two at once halve their time, but on a small
# busy machine a click or a key of one may come too late for what the other's load allows.
export KAVRO_DESKTOP_SLOTS="${KAVRO_DESKTOP_SLOTS:-1}"
mkdir -p "$BUILD_DIR"
desktop_slots="$(cd "$BUILD_DIR" && pwd)/desktop-slots.json" # ctest reads it from the build folder
printf '{"version": {"major": 1, "minor": 0}, "local": [{"desktops": [{"id": "0", "slots": %d}]}]}\n' \
    "$KAVRO_DESKTOP_SLOTS" >"$desktop_slots"
suite=(ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$CTEST_JOBS" --resource-spec-file "$desktop_slots")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    suite=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "${suite[@]}")
fi

# The real program's tests, one at a time, are the suite's longest chain (about half an hour
# on two busy cores) and need only the program and the shell tests: those are built first, and
# the shell tests (label "shell") run beside the rest of the build and then of the suite.
# Their output is kept apart and shown once the rest of the suite has ended. The label also
# holds the plug-in window tests' run with a window manager (tests/ui/plugin_windows), whose
# program is built with them.
cmake --build "$BUILD_DIR" --parallel "$BUILD_JOBS" --target shell_tests plugin_windows_tests
shell_log="$BUILD_DIR/suite-shell.log"
set -m # in a process group of their own, so that an interrupted run stops them all
"${suite[@]}" -L '^shell$' </dev/null >"$shell_log" 2>&1 &
shell_suite=$!
set +m

# Most tests wait (on a message loop, a display, a child process), so the suite leaves
# CPU time unused: the fuzzers and the ThreadSanitizer programs are built beside it, in
# folders of their own from the moment the shell tests start, at the normal priority, and
# each runs beside it as soon as it is built. On a machine busy with other work a lower
# priority would leave them almost nothing until the suite has ended, and their builds would
# then come after it. The fuzzers, which only explore less when starved
# (each runs for a fixed time), run a little below the suite while it lasts. Every stage
# runs; the run fails if any did, and its output is shown whole once the suite has ended.
side="$BUILD_DIR/side-stages"
rm -rf "$side"
mkdir -p "$side"
stage() # <name> <command...>: runs it into $side/<name>.log and keeps its exit status
{
    local name="$1" status=0
    shift
    "$@" >"$side/$name.log" 2>&1 || status=$?
    echo "$status" >"$side/$name.status"
    return "$status"
}
below_suite() # <command...>: a little below the suite while it runs, at the normal priority after it
{
    if [ -f "$side/suite-ended" ]; then "$@"; else nice -n 10 "$@"; fi
}
set -m # the side stages run in a process group of their own, which is raised as one
(
    # The two builds side by side: the ThreadSanitizer one, the longer, ends the run on a machine
    # busy with other work when it waits for the fuzzers' before it starts. It runs as many
    # compiles as the main build, so that it keeps its share of the cores after the suite.
    { stage fuzz-build env FUZZ_STAGE=build JOBS="$JOBS" ./scripts/fuzz.sh \
        && stage fuzz below_suite env FUZZ_STAGE=run JOBS="$JOBS" ./scripts/fuzz.sh; } &
    { stage tsan-build env TSAN_STAGE=build JOBS="$JOBS" BUILD_JOBS="$BUILD_JOBS" ./scripts/tsan-stress.sh \
        && stage tsan env TSAN_STAGE=run JOBS="$JOBS" ./scripts/tsan-stress.sh; } &
    wait
) </dev/null &
side_stages=$!
set +m
trap 'kill -- -"$shell_suite" -"$side_stages" 2>/dev/null || true' EXIT # an interrupted run leaves nothing behind

cmake --build "$BUILD_DIR" --parallel "$BUILD_JOBS"

# The suite's output is kept: whatever failed is repeated at the very end, where a reader of
# only the last part of a long run's output still sees it.
suite_log="$BUILD_DIR/suite.log"
failed_stages=()
if ! "${suite[@]}" -LE '^shell$' 2>&1 | tee "$suite_log"; then
    failed_stages+=(suite)
fi
echo "The shell tests, beside the build and the rest of the suite:"
shell_status=0
wait "$shell_suite" || shell_status=$?
cat "$shell_log"
if [ "$shell_status" != 0 ]; then
    failed_stages+=(shell-suite)
fi

touch "$side/suite-ended"
# The fuzzers still running go on at the normal priority. Raising a priority needs the right
# to (root has it); without it they go on lowered.
renice -n 0 -g "$side_stages" >/dev/null 2>&1 || true
wait "$side_stages" || true
for name in fuzz-build fuzz tsan-build tsan; do
    case "$name" in
        fuzz-build) echo "The fuzzers' build, beside the suite:" ;;
        fuzz) echo "The fuzzers' runs, beside the suite:" ;;
        tsan-build) echo "The ThreadSanitizer programs' build, beside the suite:" ;;
        tsan) echo "The ThreadSanitizer programs' runs, beside the suite:" ;;
    esac
    if [ ! -f "$side/$name.status" ]; then
        echo "test: ${name} did not run: a stage it needs FAILED (see above)"
        failed_stages+=("${name} (not run)")
        continue
    fi
    cat "$side/$name.log"
    if [ "$(cat "$side/$name.status")" != 0 ]; then
        echo "test: ${name} FAILED (exit status $(cat "$side/$name.status"))"
        failed_stages+=("$name")
    fi
done

[ "${#failed_stages[@]}" = 0 ] && exit 0
echo
echo "==== test: FAILED in: ${failed_stages[*]} (repeated from above) ===="
for stage in "${failed_stages[@]}"; do
    case "$stage" in
        suite) ./scripts/failure-recap.py "$suite_log" ;;
        shell-suite) ./scripts/failure-recap.py "$shell_log" ;;
        fuzz) grep -E "^fuzz: .*(FAILED|replay)" "$side/fuzz.log" || true ;;
        tsan) ./scripts/failure-recap.py "$side/tsan.log"; grep -E "^tsan: .*FAILED" "$side/tsan.log" || true ;;
        *" (not run)") echo "${stage}: a stage it needs FAILED" ;;
        *) echo "${stage}: FAILED"; tail -n 20 "$side/$stage.log" ;;
    esac
done
exit 1
