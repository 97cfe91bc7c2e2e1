#!/usr/bin/env bash
# Creates (once) the private Wine prefix used by the tests: no display needed,
# Windows 10 reported, no .NET or HTML add-ons looked for.
# Usage: wine-prefix.sh PREFIX_DIR
set -euo pipefail
prefix="$1"
export WINEPREFIX="$prefix" WINEDEBUG=-all
if [ ! -f "$prefix/.tolvarn-ready" ]; then
  mkdir -p "$prefix"
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wine winecfg -v win10 >/dev/null 2>&1 || true
  wineserver -w || true
  touch "$prefix/.tolvarn-ready"
fi
