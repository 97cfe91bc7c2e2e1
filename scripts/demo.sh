#!/usr/bin/env bash
# Builds everything, then runs the demonstration under Wine, one part after
# another: each file of scripts/demo.d/ (in name order) shows one piece of the
# system and exits 0 when every step gave the expected result.
# Exits non-zero when any part failed. DEMO_PARTS="10-window-link ..." runs only those.
# KEEP_WINE=1 leaves the Wine server running afterwards (for runs beside other test runs).
# Each part writes into build/demo/<its name without the number>/ ($part_out),
# emptied before it runs; the folders of the parts not run are kept.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
configure_and_build
start_wine
if [ "${KEEP_WINE:-0}" = 1 ]; then trap - EXIT; fi

demo_out="$root/build/demo"
export root build_win build_native

failed=()
for part in "$root"/scripts/demo.d/*.sh; do
  name="$(basename "$part" .sh)"
  if [ -n "${DEMO_PARTS:-}" ] && [[ " $DEMO_PARTS " != *" $name "* ]]; then continue; fi
  echo "######## demo part: $name"
  part_out="$demo_out/${name#*-}"
  rm -rf "$part_out"
  mkdir -p "$part_out"
  rc=0
  part_out="$part_out" bash "$part" || rc=$?
  echo "######## demo part: $name: $([ "$rc" = 0 ] && echo passed || echo "FAILED (exit $rc)")"
  echo
  [ "$rc" = 0 ] || failed+=("$name")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "demo: failed parts: ${failed[*]}"
  exit 1
fi
echo "demo: every part passed"
