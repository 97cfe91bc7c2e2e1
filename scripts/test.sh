#!/usr/bin/env bash
# Builds everything and runs every test: the Windows programs under Wine, then the native ones.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
configure_and_build
start_wine
status=0
ctest --test-dir "$build_win" --output-on-failure -j "${TEST_JOBS:-4}" || status=1
ctest --test-dir "$build_native" --output-on-failure -j "${TEST_JOBS:-4}" || status=1
exit $status
