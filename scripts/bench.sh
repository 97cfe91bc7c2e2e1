#!/usr/bin/env bash
# Builds everything and runs every benchmark; each prints its ratios against a
# baseline measured in the same run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
configure_and_build
start_wine
echo "== DataPack byte form"
wine "$build_win/kpc/transport/kpc_datapack_bench.exe" 2>/dev/null
for b in bench-link.sh bench-pipe.sh bench-bridge.sh bench-node.sh bench-json.sh bench-kelta.sh bench-playscript.sh bench-layout.sh; do
  echo "== ${b%.sh}"
  bash "$root/scripts/$b"
done
