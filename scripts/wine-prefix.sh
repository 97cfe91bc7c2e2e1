#!/usr/bin/env bash
# Creates (once) the private Wine prefix used by the tests: no display needed,
# Windows 10 reported, no .NET or HTML add-ons looked for, and a crash ends the
# process at once with its exception code instead of holding it in a debugger.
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

# A crashed test must fail fast: the default debugger holds the process (and the
# test) until its time-out, and its automatic mode ends the process with code 0.
# A debugger that never attaches leaves the exception code as the exit code.
if [ ! -f "$prefix/.tolvarn-no-debugger" ]; then
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
    /d 'cmd.exe /c rem %ld %ld' /f >/dev/null 2>&1
  # The server that command started ends by itself; the caller starts its own.
  wineserver -w || true
  touch "$prefix/.tolvarn-no-debugger"
fi
