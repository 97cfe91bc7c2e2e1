#!/usr/bin/env bash
# Runs the whole test suite N times in a row under load and stops at the first
# red run, printing which tests failed and their output.
#
# Usage: scripts/stress-test.sh [N [CTEST_ARGS...]]
#   N           runs (default 20); further arguments go to ctest (-R/-E pick tests)
#   TEST_JOBS   tests run at once (default 8: more than a busy machine has free)
#   COMPANIONS  CPU-bound companion processes kept running meanwhile (default:
#               one per core; 0 for none)
#   JOBS        the build's parallel jobs, as for scripts/test.sh
# Each run's ctest output is kept in build/stress/run-<i>.log.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

runs="${1:-20}"
shift $(($# > 0 ? 1 : 0))
test_jobs="${TEST_JOBS:-8}"
companions="${COMPANIONS:-$(nproc)}"
case "$runs$test_jobs$companions" in
  *[!0-9]*) echo "usage: $0 [N [CTEST_ARGS...]]  (N, TEST_JOBS and COMPANIONS are numbers)" >&2; exit 2 ;;
esac

configure_and_build
wine_up
if [ "$wine_started" = 1 ]; then
  on_exit 'WINEPREFIX="$build_win/wineprefix" wineserver -k 2>/dev/null || true'
fi

# The companions: busy loops of their own, ended by their ids when the script ends.
companion_pids=()
on_exit 'for pid in "${companion_pids[@]}"; do kill "$pid" 2>/dev/null || true; done'
for ((i = 0; i < companions; ++i)); do
  bash -c 'while :; do :; done' &
  companion_pids+=("$!")
done

logs="$root/build/stress"
mkdir -p "$logs"
echo "== $runs runs of the suite: $(nproc) cores, TEST_JOBS=$test_jobs, $companions companion processes," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"

# The output of test number $1 as --output-on-failure put it in run log $2: the
# lines after its result, up to the next test's. (Two builds may register tests
# of one name: the number tells them apart. LastTest.log is no source: a test
# that lists the entries with ctest -N writes that file anew.)
test_output() {
  awk -v number="$1" '
    /^ *Start +[0-9]+: / || /^[0-9]+\/[0-9]+ Test +#/ || /^[0-9]+% tests passed/ { on = 0 }
    on { print }
    $0 ~ "^[0-9]+/[0-9]+ Test +#" number ": " { on = 1 }
  ' "$2"
}

for ((run = 1; run <= runs; ++run)); do
  log="$logs/run-$run.log"
  start=$SECONDS
  rc=0
  ctest --test-dir "$build_win" --output-on-failure -j "$test_jobs" "$@" >"$log" 2>&1 || rc=$?
  summary="$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary")"
  echo "== run $run/$runs: $summary ($((SECONDS - start)) s, load average $(cut -d' ' -f1-3 /proc/loadavg))"
  if [ "$rc" != 0 ]; then
    echo
    echo "== run $run failed; the failed tests:"
    sed -n '/^The following tests FAILED:/,$p' "$log"
    sed -n 's/^[[:space:]]*\([0-9]*\) - \([^ ]*\) (.*/\1 \2/p' "$log" | while read -r number name; do
      echo
      echo "== output of $name, test $number"
      test_output "$number" "$log"
    done
    echo
    echo "== the whole run's output: $log"
    exit 1
  fi
done
echo "== all $runs runs passed"
