#!/usr/bin/env bash
# Part: the console (zelk_script_console) sends "PlayScript" scripts to the viewer
# stand-in, whose library dispatcher hands them to the script player. The
# stand-in prints every viewer call in the order the player makes them.
# Session 1: highlights at two priorities (batched between StartAppendHighlight
# and EndAppendHighlight, lowest priority first), points from a MessagePack list
# file and texts from a JSON list file, a model load and a capture.
# Session 2: the same link with the run log and the input-script record switched
# on in the viewer; a refused command does not stop the run, and the log line shows it.
# Run by scripts/demo.sh: $build_win, $root and $part_out (its output folder) are set, Wine is running.
set -euo pipefail
tools="$build_win/tools"
out="$part_out"
win_out="$(winepath -w "$out" 2>/dev/null)"
failed=0

source "$root/scripts/demo-lib.sh"
session() {
  local n=$1
  standin_session "$out/viewer$n.txt" "$out/console$n.txt" \
    "session $n, console: zelk_script_console.exe" "session $n, viewer stand-in: zelk_viewer_standin.exe" \
    --seconds 40 -- \
    wine "$tools/zelk_script_console.exe" --session "$n" --dir "$win_out" --retries 15
  echo
  [ "$console_rc" = 0 ] && [ "$viewer_rc" = 0 ] || failed=1
}

session 1

rm -f "$out/run-log.txt" "$out/input-scripts.txt"
PLAYSCRIPT_LOG_FILE="$win_out\\run-log.txt" PLAYSCRIPT_INPUT_SCRIPT="$win_out\\input-scripts.txt" session 2
echo "==== run log (PLAYSCRIPT_LOG_FILE=$win_out\\run-log.txt): one line per script run"
if [ -s "$out/run-log.txt" ]; then
  tr -d '\r' <"$out/run-log.txt"
  python3 -m json.tool <(tr -d '\r' <"$out/run-log.txt") 2>/dev/null || true
else
  echo "(no run log written)"
  failed=1
fi
echo "==== recorded input script (PLAYSCRIPT_INPUT_SCRIPT): $(wc -c <"$out/input-scripts.txt" 2>/dev/null || echo 0) bytes"
exit "$failed"
