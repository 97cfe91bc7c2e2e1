#!/bin/sh
# The declared functions of each addon against the exports of the real module,
# loaded in Windows node.exe under Wine.
# Usage: check-declarations.sh WINE_RUN NODE_EXE HOST_NODE OUT_DIR MODULE.node DECLARATIONS.d.ts ...
set -e
run="$1"; node_exe="$2"; host_node="$3"; out="$4"; shift 4
here="$(cd "$(dirname "$0")" && pwd)"
modules=""
while [ $# -gt 0 ]; do
  modules="$modules $1"; pairs="$pairs $1 $2"; shift 2
done
mkdir -p "$out"
# shellcheck disable=SC2086
"$run" "$node_exe" "$here/dump-exports.js" $modules "$out/exports.json" >"$out/node.txt" 2>&1 </dev/null || {
  cat "$out/node.txt"; exit 1; }
# shellcheck disable=SC2086
exec "$host_node" "$here/check-declarations.js" "$out/exports.json" $pairs
