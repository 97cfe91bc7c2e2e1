#!/bin/sh
# Runs Windows node.exe under Wine with its output in a file: under Wine node.exe
# cannot write to a pipe ("open EBADF"). Prints the file, passes node's exit code on.
# Usage: node-test.sh WINE_RUN NODE_EXE OUT_FILE NODE_ARGS...
run="$1"; node="$2"; out="$3"; shift 3
rc=0
"$run" "$node" "$@" >"$out" 2>&1 </dev/null || rc=$?
cat "$out"
exit "$rc"
