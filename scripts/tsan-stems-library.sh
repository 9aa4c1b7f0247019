#!/usr/bin/env bash
# Builds the stem separation, sample library and transcription tests (with their
# panels) with ThreadSanitizer in a build folder of their own, holding only what those
# tests link, and runs them. Kept apart from tsan-stress.sh: together they take longer
# than that script's budget.
# Usage: scripts/tsan-stems-library.sh [extra CMake arguments...]
# TSAN_BUILD_DIR (default: build-tsan-stems) and JOBS (default: the number of cores) can be set.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${TSAN_BUILD_DIR:-build-tsan-stems}"
JOBS="${JOBS:-$(nproc)}"

targets=(stems_tests library_catalogue_tests library_analysis_tests library_preview_tests library_clap_tests
         library_manager_tests transcription_tests ui_stems_tests ui_library_tests)
binaries=(stems/stems_tests library/library_catalogue_tests library/library_analysis_tests library/library_preview_tests
          library/library_clap_tests library/library_manager_tests transcription/transcription_tests
          ui/stems/ui_stems_tests ui/library/ui_library_tests)

cmake -S . -B "$BUILD_DIR" -G Ninja -DKAVRO_SANITIZE_THREAD=ON -DKAVRO_BUILD_BENCHMARKS=OFF -DKAVRO_BUILD_TESTS=ON "$@"
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target "${targets[@]}"

# A report makes the run fail; the suppressions name third-party code only.
export TSAN_OPTIONS="suppressions=$PWD/tests/support/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
for binary in "${binaries[@]}"; do
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$BUILD_DIR/tests/$binary"
    else
        "$BUILD_DIR/tests/$binary"
    fi
done
