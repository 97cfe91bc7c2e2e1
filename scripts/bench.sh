#!/usr/bin/env bash
# Builds everything and runs every benchmark; each prints its ratios against a
# floor measured in the same run. Ends with one table gathered from the
# "TABLE | ..." lines that the benchmarks print, and exits non-zero when any
# benchmark failed (the others still run).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
configure_and_build
# One wine server for all the benchmarks (each script leaves it running).
wine_up
if [ "$wine_started" = 1 ]; then on_exit 'WINEPREFIX="$build_win/wineprefix" wineserver -k 2>/dev/null || true'; fi
out="$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")"
on_exit 'rm -rf "$out"'

# Runs one benchmark, showing its output and keeping a copy for the table.
ran=0
failed=()
run() {
  local name="$1" rc=0
  shift
  ran=$((ran + 1))
  echo "== $name"
  "$@" 2>&1 | tee "$out/$(printf '%02d' "$ran")-$name.txt" || rc=$?
  if [ "$rc" != 0 ]; then
    echo "== $name: FAILED (exit $rc)"
    failed+=("$name")
  fi
}
datapack() {
  "$build_win/wine-run.sh" "$build_win/kpc/transport/kpc_datapack_bench.exe" | bench_report
}
run datapack datapack
for b in link pipe viewer bridge node json kelta playscript layout; do
  run "$b" bash "$root/scripts/bench-$b.sh"
done

echo
echo "== figures (ratio: time or size against its floor, measured in the same repetition)"
{
  echo "TABLE | figure | floor | median | spread | aim"
  cat "$out"/*.txt | grep '^TABLE | ' || true
} | awk -F ' [|] ' '
  { sub(/\r$/, "") }
  { for (i = 2; i <= NF; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) }
    if (NF > cols) cols = NF }
  END {
    for (r = 1; r <= NR; ++r) {
      line = ""
      for (i = 2; i <= cols; ++i) line = line (i < cols ? sprintf("%-" width[i] "s | ", cell[r, i]) : cell[r, i])
      print line
    }
  }'
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench: failed: ${failed[*]}"
  exit 1
fi
