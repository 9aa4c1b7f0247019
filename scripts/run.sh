#!/usr/bin/env bash
# Installs what is missing, builds Kavro and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/bootstrap.sh

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target Kavro
exec "$BUILD_DIR/bin/Kavro" "$@"
