#!/usr/bin/env bash
# Builds the engine's live-edit stress test, the session's instrument-service stress
# test, the MIDI device and control-surface tests (input threads, the output thread,
# the clock), the AI tool calls from worker threads, the chat's tool rounds, the MCP server (transports,
# workers, sessions), the assistant over a session (agents and the chat on one project), the remix
# panel's lane player under a playing device, the voice response player (clips published while
# an audio thread plays them; its engine port swapped during playback), the remix engines (the
# analysis thread) and the game
# engine with its chart, cover and tutorial workers (destroyed with downloads in flight) with
# ThreadSanitizer in a build folder of their own, holding only what those tests link, and runs them.
# Usage: scripts/tsan-stress.sh [extra CMake arguments...]
# TSAN_BUILD_DIR (default: build-tsan-stress), JOBS (default: the number of cores) and
# KAVRO_STRESS_SECONDS (default: 4) can be set.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${TSAN_BUILD_DIR:-build-tsan-stress}"
JOBS="${JOBS:-$(nproc)}"

# In CI, line tables only (a report still names file and line) and the test programs' own code
# unoptimised: the cold build is shorter.
ci_options=()
if [ -n "${CI:-}" ]; then
    ci_options=(-DKAVRO_UNOPTIMISED_TESTS=ON "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DKAVRO_SANITIZE_THREAD=ON -DKAVRO_BUILD_BENCHMARKS=OFF "${ci_options[@]}" "$@"
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target engine_stress_tests session_stress_tests engine_midi_tests ai_thread_tests ai_chat_tests \
    mcp_tests services_tests engine_player_tests voice_player_tests remix_tests game_tests

# A report makes the run fail; the suppressions name third-party code only.
export TSAN_OPTIONS="suppressions=$PWD/tests/support/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
for test_binary in "$BUILD_DIR/tests/engine/engine_stress_tests" "$BUILD_DIR/tests/session/session_stress_tests" \
                   "$BUILD_DIR/tests/engine/engine_midi_tests" "$BUILD_DIR/tests/ai/ai_thread_tests" \
                   "$BUILD_DIR/tests/ai/chat/ai_chat_tests" "$BUILD_DIR/tests/mcp/mcp_tests" \
                   "$BUILD_DIR/tests/services/services_tests" "$BUILD_DIR/tests/engine/engine_player_tests" \
                   "$BUILD_DIR/tests/voice/voice_player_tests" \
                   "$BUILD_DIR/tests/remix/remix_tests" "$BUILD_DIR/tests/game/game_tests"; do
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$test_binary"
    else
        "$test_binary"
    fi
done
