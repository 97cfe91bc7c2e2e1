#!/usr/bin/env bash
# Window layout: how fast a glued partner follows a moved window between two
# real processes, against the floor of the same steps done by hand (a post to
# the owner, the guarded sends, the moves) measured in the same run; and how
# many z-order changes 100 repeated activation reports cause.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$build_win/layout"
wine ./layout_follow_bench.exe 2>/dev/null | grep -v '^window '
