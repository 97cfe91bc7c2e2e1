#!/usr/bin/env bash
# Part: a console (zelk_console_demo) drives the viewer stand-in
# (zelk_viewer_standin) through a short review session over hidden windows and
# shared-memory blocks, with the command library's trace log switched on.
# Run by scripts/demo.sh: $build_win, $root and $part_out (its output folder) are set, Wine is running.
set -euo pipefail
source "$root/scripts/demo-lib.sh"
tools="$build_win/tools"
out="$part_out"
mkdir -p "$out/logs"
# Both programs log every command-processor step to files in this folder.
export KPC_CMDPROC_LOG_LEVEL=6
KPC_CMDPROC_LOG_DIR="$(winepath -w "$out/logs" 2>/dev/null)"
export KPC_CMDPROC_LOG_DIR

standin_session "$out/viewer.txt" "$out/console.txt" "console: zelk_console_demo.exe" \
  "viewer stand-in: zelk_viewer_standin.exe" --seconds 60 -- \
  wine "$tools/zelk_console_demo.exe" --retries 15
echo
echo "==== command library logs in $out/logs (KPC_CMDPROC_LOG_DIR=$KPC_CMDPROC_LOG_DIR)"
ls -1 "$out/logs"
first_log="$(ls -1 "$out/logs"/zelk_console_demo*.log 2>/dev/null | head -n 1 || true)"
if [ -n "$first_log" ]; then
  echo "---- first lines of $(basename "$first_log")"
  head -n 15 "$first_log"
fi
exit "$console_rc"
