#!/usr/bin/env bash
# Builds the script player's benchmark and runs it under Wine. Not part of the
# tests: it prints one "PlayScript" of many highlights beside the same number of
# synchronous highlight sends over the same link, and a run of a long script
# beside a bare parse of its text, both measured in the same repetitions.
# Usage: bench-playscript.sh [commands-over-the-link] [commands-in-process] [repetitions]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_win_targets playscript_bench playscript_viewer_peer
# The benchmark starts its viewer peer from its own folder.
cd "$build_win/playscript"
"$build_win/wine-run.sh" ./playscript_bench.exe "${1:-200}" "${2:-2000}" "${3:-7}" | bench_report
