#!/usr/bin/env bash
# Sets up, builds the release and the debug (sanitised) configuration and runs
# the whole test suite in both, the tests of the installed libraries as a
# client uses them included. Fails on any failure. Run as root, or with
# sudo, when Debian packages are missing; JOBS sets the number of parallel
# jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="${JOBS:-$(nproc)}"
for preset in release debug; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
