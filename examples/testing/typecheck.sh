#!/bin/sh
# The type checks of docs/javascript.md, run as a user runs them: npx from the
# repository root (npx puts node_modules/.bin first on the PATH).
# Usage: typecheck.sh NPX
set -e
npx="$1"
for command in "tsc -p examples/testing/tsconfig.json" \
               "tsc --noEmit --checkJs --allowJs --module nodenext --moduleDetection force examples/quickstart.js"; do
  echo "npx $command"
  # shellcheck disable=SC2086
  "$npx" $command
done
echo "ok"
