#!/usr/bin/env bash
# Builds the JSON struct binding benchmark and runs it under Wine. Not part of the
# tests: it prints the binding's times beside picojson's own in the same run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_win_targets json_bench
# A wine server already kept alive by a test run is reused; otherwise wine starts
# one that exits by itself when idle, so nothing is stopped here.
"$build_win/wine-run.sh" "$build_win/json/json_bench.exe"
