#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60),
# starting from the seeds in fuzz/corpus/<target> when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_FUZZ=ON -DPELMORA_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)"
for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  mkdir -p "build/fuzz/corpus/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  "$target" -max_total_time="${SECONDS_PER_TARGET:-60}" -rss_limit_mb=2048 -malloc_limit_mb=512 \
    "build/fuzz/corpus/$name" "${seeds[@]}"
done
