#!/usr/bin/env bash
# Sets up, builds the release configuration and installs the libraries and
# headers under PREFIX (default: ./install).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)"
cmake --install build/release --prefix "${PREFIX:-$PWD/install}"
