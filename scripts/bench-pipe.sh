#!/usr/bin/env bash
# Builds the pipe benchmark and runs it under Wine. Not part of the tests: it
# prints the pipe link's times beside a bare framed pipe ping-pong and the
# window transport, measured in the same run between the same two processes.
# Usage: bench-pipe.sh [rounds-scale]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [ ! -f "$build_win/build.ninja" ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build_win" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$build_win" -j "$jobs" --target kpc_pipe_bench kpc_pipe_peer
bash "$root/scripts/wine-prefix.sh" "$build_win/wineprefix"
# The benchmark starts its peer from its own folder.
cd "$build_win/kpc/transport"
"$build_win/wine-run.sh" ./kpc_pipe_bench.exe "${1:-1}"
