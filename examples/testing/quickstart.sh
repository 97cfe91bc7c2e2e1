#!/bin/sh
# Runs a quick start as a user types it. When it fails, says how it ended and
# prints the viewer stand-in's account, which the quick start keeps in a file, so
# a failure shows whether the program ran at all.
# Usage: quickstart.sh node|c (from the repository root)
lang="$1"
rc=0
sh "examples/quickstart-$lang.sh" || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "examples/quickstart-$lang.sh exited $rc; the stand-in's account (build/standin-$lang.txt):"
  cat "build/standin-$lang.txt" 2>/dev/null || echo "(none)"
fi
exit "$rc"
