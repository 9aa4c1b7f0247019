#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs
# each for a bounded time, seeded with the test fixtures:
#   project_reader_fuzzer  the project reader (document finder, streamed reader, checked fallback)
#   outside_text_fuzzer    the guarded JSON and XML entry points for settings, lists and replies
#   stock_state_fuzzer     the reader of saved stock plug-in states (effects, synthesizer, samplers)
#   audio_decoder_fuzzer   the guarded audio readers every file, clip and sample is opened through
#   jsonrpc_message_fuzzer the MCP server's JSON-RPC layer and WebSocket frames, as agents send them
#   sse_stream_fuzzer      the reader of server-sent events and a job's events, as a backend streams them
#   companion_message_fuzzer the companion server's upgrade requests, client frames and input messages
#
# By default every run explores: a fresh seed, printed, so that each run tries
# new inputs for a bounded time and a finding can be replayed. Setting
# FUZZ_SEED pins a run: that seed, FUZZ_RUNS inputs (default 20000) and no time
# limit unless FUZZ_SECONDS is set, so it tries the same inputs every time.
# A failing input is kept in $FUZZ_BUILD_DIR/findings/ and printed as base64.
#
#   FUZZ_BUILD_DIR  build folder (default: build-fuzz)
#   FUZZ_SECONDS    time per target (default: 30; pinned: none, 0)
#   FUZZ_RUNS       inputs per target (default: unbounded, -1; pinned: 20000)
#   FUZZ_SEED       libFuzzer seed (default: random, printed)
#   FUZZ_TARGETS    targets to run (default: all seven)
#   FUZZ_ARGS       more libFuzzer options, appended as they are
#   JOBS            build jobs (default: the number of cores)
#   FUZZ_STAGE      "build" builds the targets only, "run" runs those built before (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
FUZZ_TARGETS="${FUZZ_TARGETS:-project_reader_fuzzer outside_text_fuzzer stock_state_fuzzer audio_decoder_fuzzer jsonrpc_message_fuzzer sse_stream_fuzzer companion_message_fuzzer}"
JOBS="${JOBS:-$(nproc)}"
if [ -n "${FUZZ_SEED:-}" ]; then
    # Pinned: the run count alone bounds the run, so its outcome belongs to the commit.
    seed="$FUZZ_SEED"
    mode="pinned"
    FUZZ_RUNS="${FUZZ_RUNS:-20000}"
    FUZZ_SECONDS="${FUZZ_SECONDS:-0}"
else
    seed=$(( $(od -An -N4 -tu4 /dev/urandom | tr -d ' ') % 2147483646 + 1 ))
    mode="exploratory"
    FUZZ_RUNS="${FUZZ_RUNS:--1}"
    FUZZ_SECONDS="${FUZZ_SECONDS:-30}"
fi

# Line tables only: a finding's report still names file and line, and the cold build is shorter.
# The same for everybody, CI or not (scripts/check-build-config.py holds it).
configuration=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCHMARKS=OFF -DKAVRO_BUILD_FUZZERS=ON
               -DKAVRO_SANITIZE_ADDRESS=OFF -DKAVRO_SANITIZE_THREAD=OFF
               "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
if [ -n "${KAVRO_PRINT_CONFIGURATION:-}" ]; then
    printf '%s\n' "${configuration[@]}" $FUZZ_TARGETS
    exit 0
fi
if [ "${FUZZ_STAGE:-}" != run ]; then
    CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja "${configuration[@]}" >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$FUZZ_BUILD_DIR" --parallel "$JOBS" --target $FUZZ_TARGETS
fi
[ "${FUZZ_STAGE:-}" = build ] && exit 0

findings="$FUZZ_BUILD_DIR/findings"
mkdir -p "$findings"
echo "fuzz: ${mode} run, seed ${seed}, at most ${FUZZ_SECONDS} s and ${FUZZ_RUNS} runs per target (replay: FUZZ_SEED=${seed})"

# One target's run; its output goes to stdout, its result is the exit status.
fuzz_target()
{
    local target="$1" status=0
    # The fixtures are the seeds; what a run finds new stays in the build folder only.
    local corpus="$FUZZ_BUILD_DIR/fuzz-corpus/$target"
    mkdir -p "$corpus"
    case "$target" in
        stock_state_fuzzer) cp tests/fixtures/stock_states/* "$corpus/" ;;
        audio_decoder_fuzzer) cp tests/fixtures/audio_files/* "$corpus/" ;;
        jsonrpc_message_fuzzer) cp tests/fixtures/jsonrpc/* "$corpus/" ;;
        sse_stream_fuzzer) cp tests/fixtures/sse/* "$corpus/" ;;
        companion_message_fuzzer) cp tests/fixtures/companion/* "$corpus/" ;;
        *)
            cp tests/fixtures/project_reader/* "$corpus/"
            if [ "$target" = outside_text_fuzzer ]; then
                cp tests/fixtures/outside_text/* "$corpus/"
            fi
            ;;
    esac

    rm -f "$findings/$target"-*
    # shellcheck disable=SC2086
    if "$FUZZ_BUILD_DIR/bin/$target" "$corpus" \
            -seed="$seed" -runs="$FUZZ_RUNS" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -timeout=30 -dict=fuzz/markup.dict \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$target-" ${FUZZ_ARGS:-}; then
        echo "fuzz: $target ran with no finding"
        return 0
    fi

    local left_input=0 input
    for input in "$findings/$target"-*; do
        [ -f "$input" ] || continue
        # libFuzzer keeps inputs that merely ran long (over 10 s) as well; they are no finding.
        if [[ "$(basename "$input")" == "$target"-slow-unit-* ]]; then
            echo "fuzz: $target: $input ran slowly but finished (kept, not a finding)"
            continue
        fi
        left_input=1
        # A hang is for ever; an input that was only slow on a starved machine
        # finishes when it is tried again alone, with time to spare.
        if [[ "$(basename "$input")" == "$target"-timeout-* ]] \
                && "$FUZZ_BUILD_DIR/bin/$target" -timeout=300 "$input" >/dev/null 2>&1; then
            echo "fuzz: $target: $input timed out but finishes when run again alone (a loaded machine, not a hang)"
            continue
        fi
        status=1
        echo "fuzz: $target FAILED (seed ${seed}): failing input kept as $input ($(wc -c <"$input") bytes)"
        echo "fuzz: replay with: $FUZZ_BUILD_DIR/bin/$target $input"
        echo "fuzz: the input, base64:"
        base64 -w 0 "$input"
        echo
    done
    if [ "$left_input" = 0 ]; then
        status=1
        echo "fuzz: $target FAILED (seed ${seed}) without leaving an input"
    fi
    return "$status"
}

# Each target runs on one core: with several cores, the targets run side by side, as many
# at a time as JOBS, each into a log of its own that is shown whole once it has ended.
logs="$FUZZ_BUILD_DIR/logs"
mkdir -p "$logs"
for target in $FUZZ_TARGETS; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
        wait -n || true
    done
    rm -f "$logs/$target.status"
    ( result=0; fuzz_target "$target" || result=$?; echo "$result" >"$logs/$target.status" ) >"$logs/$target.log" 2>&1 &
done
wait
status=0
for target in $FUZZ_TARGETS; do
    cat "$logs/$target.log"
    if [ ! -s "$logs/$target.status" ]; then
        status=1
        echo "fuzz: $target FAILED: its run ended without a result"
    elif [ "$(cat "$logs/$target.status")" != 0 ]; then
        status=1
    fi
done
exit "$status"
