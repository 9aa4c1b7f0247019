#!/usr/bin/env bash
# Builds the engine's live-edit and insert-chain stress tests (with states and programs written into
# running LV2 plug-ins), the session's instrument-service stress
# test, the MIDI device and control-surface tests (input threads, the output thread,
# the clock), the AI tool calls from worker threads, the chat's tool rounds, the MCP server (transports,
# workers, sessions), the assistant over a session (agents and the chat on one project), the remix
# panel's lane player under a playing device, the voice assistant's state machine (audio, voice and
# message threads over scripted speech services), the remix engines (the analysis thread) and the game
# engine with its chart, cover and tutorial workers (destroyed with downloads in flight), and the
# companion stream (window capture, video and input, windows closed while captured), with
# ThreadSanitizer in a build folder of their own, holding only what those tests link, and runs them.
# Usage: scripts/tsan-stress.sh [extra CMake arguments...]
# TSAN_BUILD_DIR (default: build-tsan-stress), JOBS (default: the number of cores), BUILD_JOBS
# (compiles at once; default: JOBS) and KAVRO_STRESS_SECONDS (default: 4) can be set;
# TSAN_STAGE "build" builds the programs only, "run" runs those built before (default: both).
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$0")/.."

BUILD_DIR="${TSAN_BUILD_DIR:-build-tsan-stress}"
JOBS="${JOBS:-$(nproc)}"
BUILD_JOBS="${BUILD_JOBS:-$JOBS}"

# TSAN_RUN_ONLY set: the programs are built and a display is up (the script calls itself so).
if [ -z "${TSAN_RUN_ONLY:-}" ]; then
    # Line tables only (a report still names file and line), the test programs' own code
    # unoptimised, one unity unit per target and clang where it is installed (about a quarter
    # faster than GCC here): the cold build is shorter. The same for everybody, CI or not
    # (scripts/check-build-config.py holds it).
    configuration=(-DKAVRO_SANITIZE_THREAD=ON -DKAVRO_BUILD_BENCHMARKS=OFF -DKAVRO_UNOPTIMISED_TESTS=ON -DKAVRO_UNITY_BATCH_SIZE=0
                   "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] && command -v clang++ >/dev/null 2>&1; then
        configuration+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    fi
    configuration+=("$@")
    if [ -n "${KAVRO_PRINT_CONFIGURATION:-}" ]; then
        printf '%s\n' "${configuration[@]}"
        exit 0
    fi
    if [ "${TSAN_STAGE:-}" != run ]; then
        cmake -S . -B "$BUILD_DIR" -G Ninja "${configuration[@]}"
        cmake --build "$BUILD_DIR" --parallel "$BUILD_JOBS" --target engine_stress_tests session_stress_tests engine_midi_tests ai_thread_tests ai_chat_tests \
            mcp_tests services_tests engine_player_tests voice_player_tests voice_assistant_tests remix_tests game_tests spatial_tests
    fi
    [ "${TSAN_STAGE:-}" = build ] && exit 0

    # GUI tests need a display: one virtual X server for all the programs when none is set.
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        exec env TSAN_RUN_ONLY=1 TSAN_BUILD_DIR="$BUILD_DIR" JOBS="$JOBS" \
            xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$self"
    fi
fi

# A report makes the run fail; the suppressions name third-party code only.
export TSAN_OPTIONS="suppressions=$PWD/tests/support/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
test_binaries=("$BUILD_DIR/tests/engine/engine_stress_tests" "$BUILD_DIR/tests/session/session_stress_tests"
               "$BUILD_DIR/tests/engine/engine_midi_tests" "$BUILD_DIR/tests/ai/ai_thread_tests"
               "$BUILD_DIR/tests/ai/chat/ai_chat_tests" "$BUILD_DIR/tests/mcp/mcp_tests"
               "$BUILD_DIR/tests/services/services_tests" "$BUILD_DIR/tests/engine/engine_player_tests"
               "$BUILD_DIR/tests/voice/voice_player_tests" "$BUILD_DIR/tests/voice/voice_assistant_tests"
               "$BUILD_DIR/tests/remix/remix_tests" "$BUILD_DIR/tests/game/game_tests"
               "$BUILD_DIR/tests/spatial/spatial_tests")

# Most of these programs spend their time waiting (on threads, a device, a server on 127.0.0.1):
# they run side by side, as many at a time as JOBS, each into a log of its own that is shown
# whole once it has ended.
logs="$BUILD_DIR/tsan-logs"
mkdir -p "$logs"
for test_binary in "${test_binaries[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
        wait -n || true
    done
    name="$(basename "$test_binary")"
    rm -f "$logs/$name.status"
    (
        result=0
        "$test_binary" || result=$?
        echo "$result" >"$logs/$name.status"
    ) >"$logs/$name.log" 2>&1 &
done
wait
status=0
for test_binary in "${test_binaries[@]}"; do
    name="$(basename "$test_binary")"
    cat "$logs/$name.log"
    if [ ! -s "$logs/$name.status" ]; then
        status=1
        echo "tsan: $name FAILED: its run ended without a result"
    elif [ "$(cat "$logs/$name.status")" != 0 ]; then
        status=1
        echo "tsan: $name FAILED (exit status $(cat "$logs/$name.status"))"
    fi
done
exit "$status"
