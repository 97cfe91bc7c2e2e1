#!/usr/bin/env bash
# Part: a console (zelk_console_demo) drives the viewer stand-in
# (zelk_viewer_standin) through a short review session over hidden windows and
# shared-memory blocks, with the command library's trace log switched on.
# Sourced by scripts/demo.sh: $build_win, $root, $demo_out are set, Wine is running.
set -euo pipefail
tools="$build_win/tools"
out="$demo_out/window-link"
mkdir -p "$out/logs"
# Both programs log every command-processor step to files in this folder.
export KPC_CMDPROC_LOG_LEVEL=6
KPC_CMDPROC_LOG_DIR="$(winepath -w "$out/logs" 2>/dev/null)"
export KPC_CMDPROC_LOG_DIR

# Outputs go to files, not pipes, and are printed once both programs are done.
wine "$tools/zelk_viewer_standin.exe" --seconds 60 >"$out/viewer.txt" 2>&1 &
viewer_pid=$!
console_rc=0
wine "$tools/zelk_console_demo.exe" --retries 15 >"$out/console.txt" 2>&1 || console_rc=$?

# After a good session the stand-in leaves on its own; after a failed one it may wait for its Terminate.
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

echo "==== console: zelk_console_demo.exe (exit code $console_rc)"
cat "$out/console.txt"
echo
echo "==== viewer stand-in: zelk_viewer_standin.exe (exit code $viewer_rc)"
cat "$out/viewer.txt"
echo
echo "==== command library logs in $out/logs (KPC_CMDPROC_LOG_DIR=$KPC_CMDPROC_LOG_DIR)"
ls -1 "$out/logs"
first_log="$(ls -1 "$out/logs"/zelk_console_demo*.log 2>/dev/null | head -n 1 || true)"
if [ -n "$first_log" ]; then
  echo "---- first lines of $(basename "$first_log")"
  head -n 15 "$first_log"
fi
exit "$console_rc"
