#!/usr/bin/env bash
# Part: a console written on the C interface alone (zelk_c_console loads
# qorviWrapper.node with LoadLibraryW) drives the viewer stand-in: a load the
# viewer first answers busy, the viewer's requests answered by C callbacks,
# highlights from point files under a non-ASCII folder, and the disconnected
# callback inside qk_state_delete.
# Run by scripts/demo.sh: $build_win, $root and $part_out (its output folder) are set, Wine is running.
set -euo pipefail
source "$root/scripts/demo-lib.sh"
out="$part_out"
# Wine keeps file names in the host locale's encoding: a UTF-8 one holds any name.
export LC_ALL=C.UTF-8
dll="$(winepath -w "$build_win/native/qorviWrapper.node" 2>/dev/null)"
dir="$(winepath -w "$out" 2>/dev/null)"

standin_session "$out/viewer.txt" "$out/console.txt" "console on the C interface: zelk_c_console.exe" \
  "viewer stand-in: zelk_viewer_standin.exe" --seconds 60 --busy-once 1 --ask-export 1 --leave-on-disconnect 1 -- \
  wine "$build_win/native/console/zelk_c_console.exe" --dll "$dll" --dir "$dir" --retries 15
[ "$console_rc" = 0 ] && [ "$viewer_rc" = 0 ]
