#!/usr/bin/env bash
# Compares this library with the peers a user would pick instead (OpenCV,
# Leptonica) on the same pages in one run. As root it installs what it needs
# (the peers, scikit-image's sample pages and GNU time, which measures the
# peak memory of the main job); then it builds the release
# configuration with the benchmarks and prints the table. An argument limits
# the run to the rows whose operation contains it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh libopencv-dev libopencv-contrib-dev libleptonica-dev python3-skimage time
cmake --preset release
cmake --build --preset release -j"$(nproc)" --target peers
build/release/bench/peers "$@"
