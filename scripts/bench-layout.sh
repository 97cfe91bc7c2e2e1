#!/usr/bin/env bash
# Window layout: how fast a glued partner follows a moved window between two
# real processes, against the floor of the same moves done by hand on the same
# windows, each follow measured beside a floor step; and how many z-order
# changes 100 repeated activation reports cause.
# Usage: bench-layout.sh [moves-per-repetition] [repetitions]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_win_targets layout_follow_bench vrk_layout_testmodule layout_peer
# The benchmark starts its peers and loads the module from its own folder; the
# peers' lines naming their windows are left out.
cd "$build_win/layout"
"$build_win/wine-run.sh" ./layout_follow_bench.exe "${1:-40}" "${2:-7}" | sed -u '/^window /d' | bench_report
