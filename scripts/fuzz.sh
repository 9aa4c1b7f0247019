#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs
# each for a bounded time, seeded with the test fixtures:
#   project_reader_fuzzer  the project reader (document finder, streamed reader, checked fallback)
#   outside_text_fuzzer    the guarded JSON and XML entry points for settings, lists and replies
#
# By default every run explores: a fresh seed, printed, so that each run tries
# new inputs and a finding can be replayed. Set FUZZ_SEED (and FUZZ_RUNS) to
# pin a run, e.g. FUZZ_SEED=1 FUZZ_RUNS=20000 tries the same inputs every time.
# A failing input is kept in $FUZZ_BUILD_DIR/findings/ and printed as base64.
#
#   FUZZ_BUILD_DIR  build folder (default: build-fuzz)
#   FUZZ_SECONDS    time per target (default: 30)
#   FUZZ_RUNS       inputs per target (default: unbounded, -1)
#   FUZZ_SEED       libFuzzer seed (default: random, printed)
#   FUZZ_TARGETS    targets to run (default: both)
#   JOBS            build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
FUZZ_SECONDS="${FUZZ_SECONDS:-30}"
FUZZ_RUNS="${FUZZ_RUNS:--1}"
FUZZ_TARGETS="${FUZZ_TARGETS:-project_reader_fuzzer outside_text_fuzzer}"
JOBS="${JOBS:-$(nproc)}"
if [ -n "${FUZZ_SEED:-}" ]; then
    seed="$FUZZ_SEED"
    mode="pinned"
else
    seed=$(( $(od -An -N4 -tu4 /dev/urandom | tr -d ' ') % 2147483646 + 1 ))
    mode="exploratory"
fi

CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCHMARKS=OFF -DKAVRO_BUILD_FUZZERS=ON \
    -DKAVRO_SANITIZE_ADDRESS=OFF -DKAVRO_SANITIZE_THREAD=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$FUZZ_BUILD_DIR" --parallel "$JOBS" --target $FUZZ_TARGETS

findings="$FUZZ_BUILD_DIR/findings"
mkdir -p "$findings"
echo "fuzz: ${mode} run, seed ${seed}, at most ${FUZZ_SECONDS} s and ${FUZZ_RUNS} runs per target (replay: FUZZ_SEED=${seed})"

status=0
for target in $FUZZ_TARGETS; do
    # The fixtures are the seeds; what a run finds new stays in the build folder only.
    corpus="$FUZZ_BUILD_DIR/fuzz-corpus/$target"
    mkdir -p "$corpus"
    cp tests/fixtures/project_reader/* "$corpus/"
    if [ "$target" = outside_text_fuzzer ]; then
        cp tests/fixtures/outside_text/* "$corpus/"
    fi

    rm -f "$findings/$target"-*
    if ! "$FUZZ_BUILD_DIR/bin/$target" "$corpus" \
            -seed="$seed" -runs="$FUZZ_RUNS" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -timeout=10 -dict=fuzz/markup.dict \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$target-"; then
        status=1
        echo "fuzz: $target FAILED (seed ${seed})"
        for input in "$findings/$target"-*; do
            [ -f "$input" ] || continue
            echo "fuzz: failing input kept as $input ($(wc -c <"$input") bytes); replay with: $FUZZ_BUILD_DIR/bin/$target $input"
            echo "fuzz: the input, base64:"
            base64 -w 0 "$input"
            echo
        done
    else
        echo "fuzz: $target ran with no finding"
    fi
done
exit "$status"
