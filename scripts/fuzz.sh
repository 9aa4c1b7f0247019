#!/usr/bin/env bash
# Builds the project reader's fuzz target with clang in its own build folder
# and runs it for a short fixed time, seeded with the reader's test fixtures.
# FUZZ_BUILD_DIR (default: build-fuzz), FUZZ_SECONDS (default: 60) and JOBS
# (default: the number of cores) can be set.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
# A fixed seed and run count make every CI run try the same inputs, so a run's
# outcome belongs to its commit; set FUZZ_SEED=0 and FUZZ_RUNS=-1 to explore.
FUZZ_SEED="${FUZZ_SEED:-1}"
FUZZ_RUNS="${FUZZ_RUNS:-20000}"
JOBS="${JOBS:-$(nproc)}"

CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCHMARKS=OFF -DKAVRO_BUILD_FUZZERS=ON \
    -DKAVRO_SANITIZE_ADDRESS=OFF -DKAVRO_SANITIZE_THREAD=OFF >/dev/null
cmake --build "$FUZZ_BUILD_DIR" --parallel "$JOBS" --target project_reader_fuzzer

# The fixtures are the seeds; what the run finds new stays in the build folder only.
corpus="$FUZZ_BUILD_DIR/fuzz-corpus"
mkdir -p "$corpus"
cp tests/fixtures/project_reader/* "$corpus/"

"$FUZZ_BUILD_DIR/bin/project_reader_fuzzer" "$corpus" \
    -seed="$FUZZ_SEED" -runs="$FUZZ_RUNS" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$FUZZ_BUILD_DIR/"
echo "fuzz: the project reader ran (seed ${FUZZ_SEED}, ${FUZZ_RUNS} runs, at most ${FUZZ_SECONDS} s) with no finding"
