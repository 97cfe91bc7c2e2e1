#!/bin/sh
# scripts/demo.sh in a copy of scripts/ whose common.sh builds nothing and whose
# two parts only write into their output folders: a run of all parts, then one
# of the second alone (DEMO_PARTS), must keep the first part's folder and start
# the second from an empty one.
# Usage: demo-parts-check.sh SCRIPTS_DIR WORK_DIR (WORK_DIR is made afresh)
set -eu
scripts="$1"; work="$2"
rm -rf "$work"
mkdir -p "$work/scripts/demo.d"
cp "$scripts/demo.sh" "$work/scripts/"
cat >"$work/scripts/common.sh" <<'STUB'
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_win="$root/build/win"; build_native="$root/build/native"
configure_and_build() { :; }
start_wine() { :; }
STUB
for part in 10-first 20-second; do
  printf 'echo %s >>"${part_out:?}/ran.txt"\n' "$part" >"$work/scripts/demo.d/$part.sh"
done
demo="$work/build/demo"
bash "$work/scripts/demo.sh" >"$work/all.txt" 2>&1 || { cat "$work/all.txt"; exit 1; }
DEMO_PARTS=20-second bash "$work/scripts/demo.sh" >"$work/one.txt" 2>&1 || { cat "$work/one.txt"; exit 1; }
cat "$work/one.txt"
failed=0
check() {
  if [ "$(cat "$demo/$1/ran.txt" 2>/dev/null)" = "$2" ]; then echo "ok   $3"; else echo "FAIL $3"; failed=1; fi
}
check first 10-first "the part not run keeps its folder: build/demo/first/ran.txt"
check second 20-second "the part run starts from an empty folder: build/demo/second/ran.txt written once"
exit "$failed"
