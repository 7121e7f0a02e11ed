#!/usr/bin/env bash
# Compares this library with the peers a user would pick instead (OpenCV,
# Leptonica) on the same pages in one run. As root it installs what it needs
# (the peers and scikit-image's sample pages); then it builds the release
# configuration with the benchmarks and prints the table. An argument limits
# the run to the rows whose operation contains it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
peers=(libopencv-dev libopencv-contrib-dev libleptonica-dev python3-skimage)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (run this script as root to install them): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
cmake --preset release
cmake --build --preset release -j"$(nproc)" --target peers
build/release/bench/peers "$@"
