#!/usr/bin/env bash
# Builds the link benchmark and runs it under the build's own Wine prefix. Not
# part of the tests: it prints the link's times against floors measured in the
# same run between the same two processes, each repeated, and the peak
# working-set growth of both ends for large payloads; its "TABLE | ..." lines
# feed the closing table of bench.sh.
# Usage: bench-link.sh [rounds-scale] [repetitions]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_win_targets kpc_link_bench kpc_link_peer
# The benchmark starts its peer from its own folder.
cd "$build_win/kpc/protocol"
status=0
wine ./kpc_link_bench.exe "${1:-1}" "${2:-5}" || status=$?
if [ "$status" != 0 ]; then
  echo "bench-link: the link benchmark failed (exit $status)" >&2
  exit "$status"
fi
