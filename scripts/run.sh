#!/usr/bin/env bash
# Installs what is missing, builds Kavro and its backend service and starts both;
# the service stops when Kavro ends.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/bootstrap.sh

BUILD_DIR="${BUILD_DIR:-build}"
# Only the programs are built here. The test and benchmark options are left as
# they are cached, so that scripts/test.sh in the same folder still builds and
# runs every test afterwards.
cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target Kavro KavroBackend
exec ./scripts/with-backend.sh "$BUILD_DIR/bin/KavroBackend" "$BUILD_DIR/bin/Kavro" "$@"
