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

# Readies the build's private prefix (null display driver, Windows 10) and makes
# sure a persistent wine server runs for it, so a process starts in a fraction of
# a second instead of seconds. Sets wine_started to 1 when it started the server,
# to 0 when one was already running (another script's, such as bench.sh's).
wine_up() {
  export WINEPREFIX="$build_win/wineprefix" WINEDEBUG=-all
  bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX"
  wine_started=0
  if wineserver -p 2>/dev/null; then wine_started=1; fi
  # The server ends the desktop (and its process) a second after its last user
  # has gone: a process that waits on a pipe only this script writes to stays a
  # user while the script runs, and the desktop with it.
  local fifo
  fifo="$(mktemp -u "${TMPDIR:-/tmp}/desktop.XXXXXX")"
  mkfifo "$fifo"
  wine cmd /c pause <"$fifo" >/dev/null 2>&1 &
  exec {desktop_user_fd}>"$fifo"
  rm -f "$fifo"
  # Start Wine's background processes now, detached from our output: started from
  # inside a test they would inherit ctest's pipe and hold the test open.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# One persistent wine server for the whole run, stopped on exit.
start_wine() {
  wine_up
  trap 'WINEPREFIX="$build_win/wineprefix" wineserver -k 2>/dev/null || true' EXIT
}

# Steps run when the script exits, in the order added (one EXIT trap for all).
exit_steps=()
on_exit() {
  exit_steps+=("$1")
  trap 'for step in "${exit_steps[@]}"; do eval "$step"; done' EXIT
}

# For the benchmark scripts: configures the Windows build if it does not exist
# yet, builds only the given targets, readies the Wine prefix and keeps a wine
# server for the script's run (stopped at its end unless it was already running).
build_win_targets() {
  if [ ! -f "$build_win/build.ninja" ]; then
    bash "$root/scripts/setup.sh"
    cmake -S "$root" -B "$build_win" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
  fi
  cmake --build "$build_win" -j "$jobs" --target "$@"
  wine_up
  if [ "$wine_started" = 1 ]; then
    on_exit 'WINEPREFIX="$build_win/wineprefix" wineserver -k 2>/dev/null || true'
  fi
}

# Benchmark figures. A benchmark program prints one line per repetition of a figure:
#   SAMPLE | <figure> | <floor> | <aim> | <value> | <floor's value, or - for none> | <unit>
# measured in the same repetition as its floor. bench_report passes every other
# line through and ends with, per figure, the min/median/max of value / floor (or
# of the value itself where there is no floor) and one line for bench.sh's table:
#   TABLE | <figure> | <floor> | <median>x | <min>-<max>x | <aim>
bench_report() {
  awk -F ' [|] ' '
    function num(x) { return x == int(x) ? sprintf("%d", x) : x >= 100 ? sprintf("%.0f", x) : x >= 10 ? sprintf("%.1f", x) : sprintf("%.2f", x) }
    function ratio(x) { return x < 0.1 ? sprintf("%.2g", x) : sprintf("%.2f", x) }
    function sorted(a, n,    i, j, t) {
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    }
    function median(a, n) { sorted(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    { sub(/\r$/, "") }  # Windows programs end their lines with CR LF
    /^SAMPLE [|] / {
      if (!($2 in count)) { order[++figures] = $2; floor[$2] = $3; aim[$2] = $4; unit[$2] = $7 }
      i = ++count[$2]; value[$2, i] = $5; base[$2, i] = $6
      next
    }
    { print; fflush() }
    END {
      for (f = 1; f <= figures; ++f) {
        k = order[f]; n = count[k]; noFloor = base[k, 1] == "-"
        for (i = 1; i <= n; ++i) {
          v[i] = value[k, i]; b[i] = base[k, i]
          r[i] = noFloor ? v[i] : (b[i] > 0 ? v[i] / b[i] : 0)
        }
        mv = median(v, n); mr = median(r, n)
        lo = r[1]; hi = r[n]
        if (noFloor) {
          printf "%s: median %s %s, min-max %s-%s %s over %d runs (aim %s)\n", k, num(mr), unit[k], num(lo), num(hi), unit[k], n, aim[k]
          printf "TABLE | %s | %s | %s %s | %s-%s %s | %s\n", k, floor[k], num(mr), unit[k], num(lo), num(hi), unit[k], aim[k]
        } else {
          mb = median(b, n)
          printf "%s: median %s %s, floor %s %s (%s); ratio median %sx, min-max %s-%sx over %d runs (aim %s)\n", \
            k, num(mv), unit[k], num(mb), unit[k], floor[k], ratio(mr), ratio(lo), ratio(hi), n, aim[k]
          printf "TABLE | %s | %s | %sx | %s-%sx | %s\n", k, floor[k], ratio(mr), ratio(lo), ratio(hi), aim[k]
        }
      }
    }'
}
