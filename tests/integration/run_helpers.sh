# Sourced by the tests that run the app as a program: a scratch folder
# ($dir), the processes a test started ($pids, ended when the test ends),
# failing with the logs of $dir/*.err, and polling.

dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.2
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$dir"/*.err; do
    [[ -e $log ]] || continue
    echo "--- $log" >&2
    cat "$log" >&2
  done
  exit 1
}

# wait_until TENTHS WHAT COMMAND...: polls up to TENTHS tenths of a second
# until COMMAND succeeds, else fails with WHAT.
wait_until() {
  local tenths=$1 what=$2
  shift 2
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}

has_line() { grep -qF -- "$2" "$1" 2>/dev/null; }
ended() { ! kill -0 "$1" 2>/dev/null; }

# exit_status PID: waits up to 30 s for a process this shell started; its
# exit status in $status.
exit_status() {
  wait_until 300 "process $1 did not end" ended "$1"
  status=0
  wait "$1" 2>/dev/null || status=$?
}
