#!/usr/bin/env bash
# Builds the JSON struct binding benchmark and runs it under Wine. Not part of the
# tests: it prints the binding's times beside the parse and serialise it is built
# on, measured in the same rounds.
# Usage: bench-json.sh [repetitions]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_win_targets json_bench
"$build_win/wine-run.sh" "$build_win/json/json_bench.exe" "${1:-7}" | bench_report
