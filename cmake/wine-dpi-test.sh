#!/bin/sh
# Runs a Windows test program under a Wine prefix of its own whose system DPI is
# 144, made on first use beside the build's own prefix: a thread that is not DPI
# aware then sees the monitor scaled. Its server is its own, so the run shares
# no desktop with the other tests.
# Usage: wine-dpi-test.sh PREFIX_DIR WINE_TEST_SCRIPT PROGRAM [ARG...]
set -e
prefix="$1"
runner="$2"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/../scripts/wine-prefix.sh" "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all
if [ ! -f "$prefix/.tolvarn-dpi144" ]; then
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d 144 /f </dev/null >/dev/null 2>&1
  # The server writes the registry out when it ends; later processes read it.
  wineserver -w
  touch "$prefix/.tolvarn-dpi144"
fi
exec sh "$runner" "$@"
