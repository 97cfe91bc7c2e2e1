#!/usr/bin/env bash
# Builds the link benchmark and runs it under Wine. Not part of the tests: it
# prints the link's times beside bare window-message and file-mapping baselines
# measured in the same run between the same two processes.
# Usage: bench-link.sh [rounds-scale]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_win_targets kpc_link_bench kpc_link_peer
# The benchmark starts its peer from its own folder.
cd "$build_win/kpc/transport"
"$build_win/wine-run.sh" ./kpc_link_bench.exe "${1:-1}"
