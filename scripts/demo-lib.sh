# Shared by the demonstration parts in scripts/demo.d/ (sourced; not a part itself).
# Needs $build_win and a running Wine.

# standin_session VIEWER_TXT CONSOLE_TXT CONSOLE_TITLE VIEWER_TITLE STANDIN_ARG... -- CONSOLE_COMMAND...
# Starts the viewer stand-in in the background, runs the console command, waits
# for the stand-in to end (stopping it after 20 s), then prints both outputs
# under their titles. Leaves the exit codes in console_rc and viewer_rc.
standin_session() {
  local viewer_txt=$1 console_txt=$2 console_title=$3 viewer_title=$4
  shift 4
  local standin_args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    standin_args+=("$1")
    shift
  done
  shift
  # Outputs go to files, not pipes, and are printed once both programs are done.
  wine "$build_win/tools/zelk_viewer_standin.exe" "${standin_args[@]}" >"$viewer_txt" 2>&1 &
  local viewer_pid=$!
  console_rc=0
  "$@" >"$console_txt" 2>&1 || console_rc=$?

  # After a good session the stand-in leaves on its own; after a failed one it may wait for its Terminate.
  for _ in $(seq 1 100); do
    kill -0 "$viewer_pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$viewer_pid" 2>/dev/null; then
    echo "(the viewer stand-in did not end by itself: stopping it)"
    kill "$viewer_pid" 2>/dev/null || true
  fi
  viewer_rc=0
  wait "$viewer_pid" || viewer_rc=$?

  echo "==== $console_title (exit code $console_rc)"
  cat "$console_txt"
  echo
  echo "==== $viewer_title (exit code $viewer_rc)"
  cat "$viewer_txt"
}
