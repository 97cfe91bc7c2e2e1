#!/bin/sh
# Runs Windows node.exe under Wine with its output in a file: under Wine node.exe
# cannot write to a pipe ("open EBADF"). Prints the file, passes node's exit code on.
# "--test DIR" runs each test file under DIR (*.test.js, *.test.cjs, *.test.mjs) in
# a node.exe of its own rather than through node's test runner: the runner talks to
# its children over pipes, and a Windows process that a test starts (or one that Wine
# starts for it, such as the desktop process) inherits the pipe and holds the runner
# open after the tests end.
# Usage: node-test.sh WINE_RUN NODE_EXE OUT_FILE NODE_ARGS... [--test DIR]
run="$1"; node="$2"; out="$3"; shift 3
args=""
dir=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--test" ] && [ $# -ge 2 ]; then
    dir="$2"; shift 2
  else
    args="$args $1"; shift
  fi
done
: >"$out"
rc=0
if [ -n "$dir" ]; then
  files="$(find "$dir" -type f \( -name '*.test.js' -o -name '*.test.cjs' -o -name '*.test.mjs' \) | sort)"
  [ -n "$files" ] || { echo "no test files under $dir" >"$out"; rc=1; }
  for f in $files; do
    echo "# file: $f" >>"$out"
    # shellcheck disable=SC2086
    "$run" "$node" $args "$f" >>"$out" 2>&1 </dev/null || rc=1
  done
else
  # shellcheck disable=SC2086
  "$run" "$node" $args >>"$out" 2>&1 </dev/null || rc=$?
fi
cat "$out"
exit "$rc"
