#!/usr/bin/env bash
# Times `kelta get` of one entry from a ~100 MB archive of 1,000 entries beside
# Debian's unzip extracting the whole archive (a comparison rather than a strict
# floor: kelta too unpacks the whole archive before it copies the entry, but with
# another library), each run beside the other. Not a test.
# RUNS=n sets the repetitions (5 by default); KEEP=1 keeps the data folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [ ! -f "$build_native/build.ninja" ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build_native" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
fi
cmake --build "$build_native" -j "$jobs" --target kelta >/dev/null
kelta="$build_native/kelta/kelta"
runs="${RUNS:-5}"

work="$(mktemp -d "${TMPDIR:-/tmp}/kelta-bench.XXXXXX")"
[ "${KEEP:-0}" = 1 ] || on_exit 'rm -rf "$work"'

# 1,000 entries of 100 KiB in 10 folders: base64 of random bytes, which deflates
# to about three quarters, like mixed analysis data.
echo "making the archive in $work ..."
mkdir -p "$work/src/data" "$work/tmp"
for d in $(seq 0 9); do
  mkdir -p "$work/src/data/part$d"
  for i in $(seq 0 99); do
    head -c 76800 /dev/urandom | base64 -w 0 | head -c 102400 >"$work/src/data/part$d/entry$i.bin"
  done
done
printf '{"dataMap": {"Result": "data/part5/entry50.bin"}}' >"$work/src/manifest.json"
(cd "$work/src" && zip -q -r "$work/archive.zip" manifest.json data)
echo "archive: $(du -m "$work/archive.zip" | cut -f1) MB packed, $(du -sm "$work/src" | cut -f1) MB unpacked," \
  "$(unzip -Z1 "$work/archive.zip" | grep -vc '/$') files"

now_ns() { date +%s%N; }
runs_alternating() {
  for r in $(seq 1 "$runs"); do
    # Both write below the same folder, so both pay the same file system.
    start=$(now_ns)
    TMPDIR="$work/tmp" "$kelta" get Result "$work/archive.zip" "$work/out.bin"
    kelta_ms=$(( ($(now_ns) - start) / 1000000 ))
    cmp -s "$work/out.bin" "$work/src/data/part5/entry50.bin" || { echo "kelta output differs" >&2; return 1; }
    [ -z "$(ls -A "$work/tmp")" ] || { echo "kelta left its working directory behind" >&2; return 1; }

    dest="$(mktemp -d "$work/tmp/unzip.XXXXXX")"
    start=$(now_ns)
    unzip -q "$work/archive.zip" -d "$dest"
    unzip_ms=$(( ($(now_ns) - start) / 1000000 ))
    rm -rf "$dest"
    echo "SAMPLE | kelta: get one entry of a 100 MB archive | unzip of the whole archive (comparison) | <= 1.1x | $kelta_ms | $unzip_ms | ms"
  done
}
runs_alternating | bench_report
