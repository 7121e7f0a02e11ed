#!/usr/bin/env bash
# Sets up, builds the release configuration, installs the libraries, headers
# and the example under PREFIX (default: ./install), and runs the library's
# main job: analyse_page on the page given as argument (a .tif, .tiff or .pmr
# file), or on a synthetic page, writing into OUT (default: ./analysis).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)"
cmake --install build/release --prefix "${PREFIX:-$PWD/install}"
out="${OUT:-$PWD/analysis}"
mkdir -p "$out"
if [ $# -gt 0 ]; then
  build/release/examples/analyse_page "$1" "$out"
else
  (cd "$out" && "$OLDPWD/build/release/examples/analyse_page")
fi
echo "results in $out"
