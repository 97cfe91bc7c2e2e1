#!/usr/bin/env bash
# Builds the pipe benchmark and runs it under Wine. Not part of the tests: it
# prints the pipe link's times beside a bare framed pipe ping-pong and the
# window transport, measured in the same repetitions between the same two processes.
# Usage: bench-pipe.sh [rounds-scale] [repetitions]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_win_targets kpc_pipe_bench kpc_pipe_peer
# The benchmark starts its peer from its own folder.
cd "$build_win/kpc/protocol"
"$build_win/wine-run.sh" ./kpc_pipe_bench.exe "${1:-1}" "${2:-7}" | bench_report
