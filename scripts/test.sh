#!/usr/bin/env bash
# Builds everything and runs every test: the Windows programs under Wine, then the native ones.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
configure_and_build
start_wine
# The Windows build's ctest also runs the native build's tests: one summary for all.
ctest --test-dir "$build_win" --output-on-failure -j "${TEST_JOBS:-4}"
