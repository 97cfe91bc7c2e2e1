#!/bin/sh
# Quick start from C: run from the repository root after a build.
set -e
export WINEPREFIX="$PWD/build/win/wineprefix" WINEDEBUG=-all
# Linked against the DLL itself, the program runs beside it.
x86_64-w64-mingw32-gcc -Wall -I native examples/quickstart.c build/win/native/qorviWrapper.node \
  -o build/win/native/quickstart.exe
wine build/win/tools/zelk_viewer_standin.exe > build/standin-c.txt 2>&1 &
wine build/win/native/quickstart.exe || rc=$?
wait
exit "${rc:-0}"
