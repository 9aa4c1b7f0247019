#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Usage: scripts/test.sh [extra CMake arguments...]
# BUILD_DIR (default: build), JOBS (default: the number of cores) and CTEST_JOBS (tests run
# at once; default: twice JOBS) can be set.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/bootstrap.sh

# Every include of src/ points down the layer order (the table is in the script).
./scripts/check-layers.py

BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
# Most tests spend their time waiting: on a message loop, a display, a child process or a
# server on 127.0.0.1. Run one test per core and the cores stand idle a third of the time.
CTEST_JOBS="${CTEST_JOBS:-$(( JOBS * 2 ))}"

# CI runs no benchmark, so it builds none; the test programs' own code is compiled
# unoptimised and debug information is line tables only (a report still names file and
# line), each target is one unity unit (its headers parsed once) and clang compiles this tree
# about a quarter faster than GCC: all shorten a cold build. Each test suite runs in one
# process (KAVRO_TEST_GROUPS): starting a test process costs more than most tests.
ci_options=()
if [ -n "${CI:-}" ]; then
    ci_options=(-DKAVRO_BUILD_BENCHMARKS=OFF -DKAVRO_UNOPTIMISED_TESTS=ON -DKAVRO_UNITY_BATCH_SIZE=0 -DKAVRO_TEST_GROUPS=ON
                "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] && command -v clang++ >/dev/null 2>&1; then
        ci_options+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    fi
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DKAVRO_BUILD_TESTS=ON "${ci_options[@]}" "$@"
cmake --build "$BUILD_DIR" --parallel "$JOBS"

# Most tests wait (on a message loop, a display, a child process), so the suite leaves
# CPU time unused: the fuzzers and the ThreadSanitizer programs are built beside it, at the
# lowest priority, and run once the suite has ended. Every stage runs; the run fails if any did.
side_log="$BUILD_DIR/side-builds.log"
( nice -n 19 env FUZZ_STAGE=build JOBS="$JOBS" ./scripts/fuzz.sh \
      && nice -n 19 env TSAN_STAGE=build JOBS="$JOBS" ./scripts/tsan-stress.sh ) >"$side_log" 2>&1 &
side_builds=$!

# GUI tests need a display: run the whole suite under a virtual X server when none is set.
# -noreset: the server otherwise resets whenever its last client leaves, dropping a
# test that connects at that moment.
suite=(ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$CTEST_JOBS")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    suite=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "${suite[@]}")
fi
# The suite's output is kept: whatever failed is repeated at the very end, where a reader of
# only the last part of a long run's output still sees it.
suite_log="$BUILD_DIR/suite.log"
failed_stages=()
if ! "${suite[@]}" 2>&1 | tee "$suite_log"; then
    failed_stages+=(suite)
fi

side_status=0
wait "$side_builds" || side_status=$?
echo "The fuzzers' and the ThreadSanitizer programs' builds, beside the suite:"
cat "$side_log"
if [ "$side_status" != 0 ]; then
    echo "test: the fuzzers' or the ThreadSanitizer programs' build FAILED (see above)"
    exit 1
fi
FUZZ_STAGE=run JOBS="$JOBS" ./scripts/fuzz.sh 2>&1 | tee "$BUILD_DIR/fuzz.log" || failed_stages+=(fuzz)
# the engine stress test and others under ThreadSanitizer
TSAN_STAGE=run JOBS="$JOBS" ./scripts/tsan-stress.sh 2>&1 | tee "$BUILD_DIR/tsan.log" || failed_stages+=(tsan)

[ "${#failed_stages[@]}" = 0 ] && exit 0
echo
echo "==== test: FAILED in: ${failed_stages[*]} (repeated from above) ===="
for stage in "${failed_stages[@]}"; do
    case "$stage" in
        suite) ./scripts/failure-recap.py "$suite_log" ;;
        fuzz) grep -E "^fuzz: .*(FAILED|replay)" "$BUILD_DIR/fuzz.log" || true ;;
        tsan) ./scripts/failure-recap.py "$BUILD_DIR/tsan.log"; grep -E "^tsan: .*FAILED" "$BUILD_DIR/tsan.log" || true ;;
    esac
done
exit 1
