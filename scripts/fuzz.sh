#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each (or those named as
# arguments: archive_fuzz, tiff_fuzz) for SECONDS_PER_TARGET seconds (default
# 60), starting from the seeds in fuzz/corpus/<target>. Inputs the fuzzer
# adds go to build/fuzz/corpus/<target>; crashes to build/fuzz/. FUZZ_FLAGS
# adds libFuzzer flags, for example "-fork=1 -ignore_crashes=1" to go on
# after a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_FUZZ=ON -DPELMORA_TESTS=OFF >/dev/null
cmake --build build/fuzz -j4
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(archive_fuzz tiff_fuzz)
for name in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  # shellcheck disable=SC2086
  (cd build/fuzz && "./fuzz/$name" -max_total_time="${SECONDS_PER_TARGET:-60}" -rss_limit_mb=2048 \
    -malloc_limit_mb=512 ${FUZZ_FLAGS:-} "corpus/$name" "${seeds[@]/#/../../}")
done
