#!/usr/bin/env bash
# Builds the JSON struct binding benchmark and runs it under Wine. Not part of the
# tests: it prints the binding's times beside picojson's own in the same run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [ ! -f "$build_win/build.ninja" ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build_win" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$build_win" -j "$jobs" --target json_bench
bash "$root/scripts/wine-prefix.sh" "$build_win/wineprefix"
# A wine server already kept alive by a test run is reused; otherwise wine starts
# one that exits by itself when idle, so nothing is stopped here.
"$build_win/wine-run.sh" "$build_win/json/json_bench.exe"
