#!/usr/bin/env bash
# Builds the bridge benchmark and runs it under Wine: a small request through the
# C export beside the same request through the proxy and a bare cross-process
# message round trip, between the same two processes in one run.
# Usage: bench-bridge.sh [calls-per-repetition] [repetitions]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_win_targets qorvi_bridge_bench qorvi_viewer_peer
# The benchmark starts its peer from its own folder.
cd "$build_win/native"
"$build_win/wine-run.sh" ./qorvi_bridge_bench.exe "${1:-150}" "${2:-7}" | bench_report
