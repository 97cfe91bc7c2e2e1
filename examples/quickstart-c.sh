#!/bin/sh
# Quick start from C. Run from the repository root after scripts/test.sh
# (or scripts/demo.sh) has built everything: sh examples/quickstart-c.sh
set -e
export WINEPREFIX="$PWD/build/win/wineprefix" WINEDEBUG=-all
# Linked against the DLL itself, the program runs beside it.
x86_64-w64-mingw32-gcc -Wall -I native examples/quickstart.c build/win/native/qorviWrapper.node \
  -o build/win/native/quickstart.exe
wine build/win/tools/zelk_viewer_standin.exe > build/standin-c.txt 2>&1 &
wine build/win/native/quickstart.exe || rc=$?
wait
exit "${rc:-0}"
