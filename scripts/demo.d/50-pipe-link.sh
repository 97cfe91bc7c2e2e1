#!/usr/bin/env bash
# Part: the same review session as the window link (zelk_console_demo driving
# zelk_viewer_standin), this time over the named-pipe transport: the viewer
# listens on its pipe, the console dials it, and every command, reply and
# notice travels as a framed pack on the link's four pipes. The command
# library's trace log is on, so the pipe processor's steps are in the logs.
# Run by scripts/demo.sh: $build_win, $root and $part_out (its output folder) are set, Wine is running.
set -euo pipefail
source "$root/scripts/demo-lib.sh"
tools="$build_win/tools"
out="$part_out"
mkdir -p "$out/logs"
export KPC_CMDPROC_LOG_LEVEL=6
KPC_CMDPROC_LOG_DIR="$(winepath -w "$out/logs" 2>/dev/null)"
export KPC_CMDPROC_LOG_DIR

standin_session "$out/viewer.txt" "$out/console.txt" \
  "console over named pipes: zelk_console_demo.exe --pipes" \
  "viewer stand-in over named pipes: zelk_viewer_standin.exe --pipes" --seconds 60 --pipes -- \
  wine "$tools/zelk_console_demo.exe" --retries 15 --pipes
echo
echo "==== command library logs in $out/logs"
ls -1 "$out/logs"
first_log="$(ls -1 "$out/logs"/zelk_console_demo*.log 2>/dev/null | head -n 1 || true)"
if [ -n "$first_log" ]; then
  echo "---- the console's pipe connect in $(basename "$first_log")"
  grep -m 6 -E "\] Connect[( ]" "$first_log" || true
fi
[ "$console_rc" = 0 ] && [ "$viewer_rc" = 0 ]
