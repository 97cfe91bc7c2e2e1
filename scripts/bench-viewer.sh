#!/usr/bin/env bash
# Builds the viewer-side highlight benchmark and runs it under the build's own
# Wine prefix: the time and working-set growth of reading a large highlight's
# block and handing its lists to the viewer, against one read of the block's
# bytes measured in the same repetition.
# Usage: bench-viewer.sh [repetitions] [points]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_win_targets kpc_viewer_highlight_bench
"$build_win/wine-run.sh" "$build_win/kpc/protocol/kpc_viewer_highlight_bench.exe" "${1:-5}" "${2:-1000000}" | bench_report
