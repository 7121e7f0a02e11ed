#!/usr/bin/env bash
# Sets up, builds the release configuration, installs the libraries, public
# headers, CMake package, pkg-config files and analyse_page under PREFIX
# (default: ./install), and runs the library's main job with the installed
# program: analyse_page on the page given as argument (a .tif, .tiff or .pmr
# file), or on a synthetic page, writing into OUT (default: ./analysis).
# Run as root, or with sudo, when Debian packages are missing; JOBS sets the
# number of parallel compile jobs.
set -euo pipefail
# The page, PREFIX and OUT as the caller named them, before the change of
# folder.
page=""
if [ $# -gt 0 ]; then page="$(realpath -m -- "$1")"; fi
prefix="$(realpath -m -- "${PREFIX:-$(dirname "$0")/../install}")"
out="$(realpath -m -- "${OUT:-$(dirname "$0")/../analysis}")"
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j"${JOBS:-$(nproc)}"
cmake --install build/release --prefix "$prefix"
mkdir -p "$out"
if [ -n "$page" ]; then
  "$prefix/bin/analyse_page" "$page" "$out"
else
  (cd "$out" && "$prefix/bin/analyse_page")
fi
echo "results in $out"
