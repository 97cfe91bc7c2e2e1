#!/usr/bin/env bash
# Builds the bridge benchmark and runs it under Wine: a small request through the
# C export beside the same request through the proxy and a bare cross-process
# message round trip, between the same two processes in one run.
# Usage: bench-bridge.sh [rounds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [ ! -f "$build_win/build.ninja" ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build_win" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$build_win" -j "$jobs" --target qorvi_bridge_bench qorvi_viewer_peer
bash "$root/scripts/wine-prefix.sh" "$build_win/wineprefix"
# The benchmark starts its peer from its own folder.
cd "$build_win/native"
"$build_win/wine-run.sh" ./qorvi_bridge_bench.exe "${1:-1000}"
