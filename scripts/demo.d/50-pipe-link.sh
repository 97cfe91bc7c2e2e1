#!/usr/bin/env bash
# Part: the same review session as the window link (zelk_console_demo driving
# zelk_viewer_standin), this time over the named-pipe transport: the viewer
# listens on its pipe, the console dials it, and every command, reply and
# notice travels as a framed pack on the link's four pipes. The command
# library's trace log is on, so the pipe processor's steps are in the logs.
# Sourced by scripts/demo.sh: $build_win, $root, $demo_out are set, Wine is running.
set -euo pipefail
tools="$build_win/tools"
out="$demo_out/pipe-link"
mkdir -p "$out/logs"
export KPC_CMDPROC_LOG_LEVEL=6
KPC_CMDPROC_LOG_DIR="$(winepath -w "$out/logs" 2>/dev/null)"
export KPC_CMDPROC_LOG_DIR

# Outputs go to files, not pipes, and are printed once both programs are done.
wine "$tools/zelk_viewer_standin.exe" --seconds 60 --pipes >"$out/viewer.txt" 2>&1 &
viewer_pid=$!
console_rc=0
wine "$tools/zelk_console_demo.exe" --retries 15 --pipes >"$out/console.txt" 2>&1 || console_rc=$?

for _ in $(seq 1 100); do
  kill -0 "$viewer_pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$viewer_pid" 2>/dev/null; then
  echo "(the viewer stand-in did not end by itself: stopping it)"
  kill "$viewer_pid" 2>/dev/null || true
fi
viewer_rc=0
wait "$viewer_pid" || viewer_rc=$?

echo "==== console over named pipes: zelk_console_demo.exe --pipes (exit code $console_rc)"
cat "$out/console.txt"
echo
echo "==== viewer stand-in over named pipes: zelk_viewer_standin.exe --pipes (exit code $viewer_rc)"
cat "$out/viewer.txt"
echo
echo "==== command library logs in $out/logs"
ls -1 "$out/logs"
first_log="$(ls -1 "$out/logs"/zelk_console_demo*.log 2>/dev/null | head -n 1 || true)"
if [ -n "$first_log" ]; then
  echo "---- the console's pipe connect in $(basename "$first_log")"
  grep -m 6 -E "\] Connect[( ]" "$first_log" || true
fi
[ "$console_rc" = 0 ] && [ "$viewer_rc" = 0 ]
