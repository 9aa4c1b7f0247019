#!/usr/bin/env bash
# Runs the test suite of an existing build over and over on a starved machine, until
# every test has passed a number of runs in a row; CI does not run it. Two ways:
#   loaded     ctest with as many jobs as CPUs, while busy loops (twice as many as CPUs)
#              compete for the same CPUs
#   two-cores  ctest -j2 held to two CPUs (taskset), as on a small machine
# Usage: scripts/stress-tests.sh [loaded|two-cores|both] [extra ctest arguments...]
#   BUILD_DIR      the build folder whose tests run (default: build; build it first)
#   STRESS_RUNS    green runs in a row wanted per way (default: 3)
#   STRESS_TRIES   runs at most per way (default: 10)
#   STRESS_CPUS    the CPUs of the loaded way, as taskset takes them (default: all)
#   STRESS_NICE    the niceness of the busy loops (default: 0; 19 leaves a shared machine's
#                  other users their share, while the tests still compete with those users)
#   TWO_CPUS       the two CPUs of the two-cores way (default: 0,1)
#   STRESS_LOG     folder of the runs' logs and the failure list (default: $BUILD_DIR/stress)
# A test that fails is listed, with the run it failed in, in $STRESS_LOG/failures.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-both}"
[ $# -gt 0 ] && shift
case "$mode" in
    loaded|two-cores|both) ;;
    *) echo "usage: $0 [loaded|two-cores|both] [extra ctest arguments...]" >&2; exit 2 ;;
esac

BUILD_DIR="${BUILD_DIR:-build}"
STRESS_RUNS="${STRESS_RUNS:-3}"
STRESS_TRIES="${STRESS_TRIES:-10}"
STRESS_CPUS="${STRESS_CPUS:-0-$(( $(nproc --all) - 1 ))}"
TWO_CPUS="${TWO_CPUS:-0,1}"
STRESS_LOG="${STRESS_LOG:-$BUILD_DIR/stress}"
STRESS_NICE="${STRESS_NICE:-0}"

if [ ! -f "$BUILD_DIR/CTestTestfile.cmake" ]; then
    echo "stress: no tests in $BUILD_DIR; build them first (scripts/test.sh or cmake --build $BUILD_DIR)" >&2
    exit 2
fi
mkdir -p "$STRESS_LOG"
STRESS_LOG="$(cd "$STRESS_LOG" && pwd)"
failures="$STRESS_LOG/failures.txt"
touch "$failures"

# The CPUs a taskset list names (e.g. "2-7" or "0,1").
count_cpus() { taskset -c "$1" nproc; }

load_pids=()
stop_load()
{
    for pid in "${load_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${load_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    load_pids=()
}
trap stop_load EXIT INT TERM

start_load()
{
    local cpus="$1" loops="$2"
    for _ in $(seq "$loops"); do
        nice -n "$STRESS_NICE" taskset -c "$cpus" bash -c 'while :; do :; done' &
        load_pids+=("$!")
    done
}

# One ctest run; its log goes to $STRESS_LOG/<way>-<n>.log. True when every test passed
# and none wrote into the settings folder of the home the run was given (an empty one:
# a test keeps to a temporary folder of its own).
run_ctest()
{
    local log="$1" cpus="$2" jobs="$3"
    shift 3
    local home
    home="$(mktemp -d "${TMPDIR:-/tmp}/kavro-stress-home.XXXXXX")"
    local command=(env -u XDG_CONFIG_HOME HOME="$home" taskset -c "$cpus" ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$jobs" "$@")
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        command=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "${command[@]}")
    fi
    local status=0
    # Each line of the log carries the time it was written.
    "${command[@]}" 2>&1 | perl -MPOSIX -pe 'BEGIN { $| = 1 } print strftime ("%H:%M:%S ", localtime)' >"$log" \
        || status=${PIPESTATUS[0]}
    local touched
    touched="$(find "$home/.config" -maxdepth 1 \( -name 'Kavro*' \) 2>/dev/null || true)"
    if [ -n "$touched" ]; then
        echo "stress: a test wrote into the run's settings folder: $touched" | tee -a "$log"
        # What was written, and when: the file names tell which part wrote them, the times
        # which tests were running then (the log's start and end lines carry times).
        find "$home" -mindepth 1 -printf '%TY-%Tm-%Td %TT %p\n' | sort | tee -a "$log"
        status=1
    fi
    rm -rf "$home"
    return "$status"
}

# Runs one way until STRESS_RUNS green runs in a row or STRESS_TRIES runs.
run_way()
{
    local way="$1" cpus="$2" jobs="$3" loops="$4"
    shift 4
    local green=0 tries=0
    while [ "$green" -lt "$STRESS_RUNS" ] && [ "$tries" -lt "$STRESS_TRIES" ]; do
        tries=$(( tries + 1 ))
        local log="$STRESS_LOG/$way-$tries.log"
        [ "$loops" -gt 0 ] && start_load "$cpus" "$loops"
        local started=$SECONDS
        if run_ctest "$log" "$cpus" "$jobs" "$@"; then
            green=$(( green + 1 ))
            echo "stress: $way run $tries green ($(( SECONDS - started )) s; $green in a row)"
        else
            green=0
            echo "stress: $way run $tries FAILED ($(( SECONDS - started )) s); see $log"
            # ctest lists the failed tests after "The following tests FAILED:".
            sed -n '/The following tests FAILED:/,$p' "$log" | sed -E 's/^[0-9:]{8} //' | grep -E '^\s+[0-9]+ - ' \
                | sed "s/^/$way run $tries: /" | tee -a "$failures" || true
        fi
        stop_load
    done
    [ "$green" -ge "$STRESS_RUNS" ]
}

status=0
if [ "$mode" = loaded ] || [ "$mode" = both ]; then
    cpus_n=$(count_cpus "$STRESS_CPUS")
    echo "stress: loaded: ctest -j$cpus_n on CPUs $STRESS_CPUS beside $(( 2 * cpus_n )) busy loops (nice $STRESS_NICE)"
    run_way loaded "$STRESS_CPUS" "$cpus_n" $(( 2 * cpus_n )) "$@" || status=1
fi
if [ "$mode" = two-cores ] || [ "$mode" = both ]; then
    echo "stress: two-cores: ctest -j2 on CPUs $TWO_CPUS"
    run_way two-cores "$TWO_CPUS" 2 0 "$@" || status=1
fi
[ "$status" = 0 ] && echo "stress: every way reached $STRESS_RUNS green runs in a row" \
                  || echo "stress: a way did not reach $STRESS_RUNS green runs in a row; failures: $failures"
exit "$status"
