# Shared by the build scripts: paths and the configure/build steps.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_win="$root/build/win"
build_native="$root/build/native"
jobs="${JOBS:-$(nproc)}"

configure_and_build() {
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build_win" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DNATIVE_TEST_DIR="$build_native" >/dev/null
  cmake --build "$build_win" -j "$jobs"
  cmake -S "$root" -B "$build_native" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
  cmake --build "$build_native" -j "$jobs"
}

# One persistent wine server for the whole run: a process then starts in a
# fraction of a second instead of seconds. Stopped on exit.
start_wine() {
  export WINEPREFIX="$build_win/wineprefix" WINEDEBUG=-all
  bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX"
  wineserver -p 2>/dev/null || true  # already running is fine
  # Start Wine's background processes now, detached from our output: started from
  # inside a test they would inherit ctest's pipe and hold the test open.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  trap 'WINEPREFIX="$build_win/wineprefix" wineserver -k 2>/dev/null || true' EXIT
}

# For the benchmark scripts: configures the Windows build if it does not exist
# yet, builds only the given targets and readies the Wine prefix.
build_win_targets() {
  if [ ! -f "$build_win/build.ninja" ]; then
    bash "$root/scripts/setup.sh"
    cmake -S "$root" -B "$build_win" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
  fi
  cmake --build "$build_win" -j "$jobs" --target "$@"
  bash "$root/scripts/wine-prefix.sh" "$build_win/wineprefix"
}
