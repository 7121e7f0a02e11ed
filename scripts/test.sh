#!/usr/bin/env bash
# Sets up, builds the release and the debug (sanitised) configuration and runs
# the whole test suite in both. Fails on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in release debug; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$(nproc)"
  ctest --preset "$preset" -j"$(nproc)"
done
