#!/usr/bin/env bash
# Runs the app of the sandbox build against the sandbox of the maker's
# services on their fixed loopback ports, as the build's settings have them:
#  - the first start attempt fails (the sandbox withholds the certificate)
#    and is reported, and the tray's retry command shows the Retry/Cancel
#    box (answered as closed);
#  - the automatic retry 10 seconds later downloads the certificate and
#    binds 127.0.0.1 on the plain and the TLS port;
#  - GET /v1/verify answers 401 without authorization on both ports, and
#    with one passes the sandbox's verdict through;
#  - the tray's Quit ends the program with exit code 0, and the sandbox's
#    ingest has the session and the report.
# The ports are fixed, so a lock keeps two runs apart, and a port that
# another program holds skips the test (exit code 77).
#
#   app_sandbox_test.sh TAVLIN-VERIFY SOURCE-DIR SANDBOX-STATE-DIR
set -euo pipefail
app=$1
source_dir=$2
state=$3

ports=(52610 52611 52612 52516 52517)
control=http://127.0.0.1:52612

exec 9>"${TMPDIR:-/tmp}/tavlin-verify-sandbox-ports.lock"
flock -w 150 9 || { echo "FAIL: another run held the ports' lock for 150 s" >&2; exit 1; }
for port in "${ports[@]}"; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "SKIP: port $port of 127.0.0.1 is in use by another program"
    exit 77
  fi
done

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
  for log in "$dir"/*.err; do echo "--- $log" >&2; cat "$log" >&2; done
  exit 1
}

# Polls up to `tenths` tenths of a second until the command succeeds.
wait_until() {
  local tenths=$1 what=$2
  shift 2
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}
listening() { ss -Hltn "sport = :$1" | grep -q "127.0.0.1:$1"; }
not_listening() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
has_line() { grep -qF -- "$2" "$1"; }

http() { curl -sS --noproxy '*' --max-time 30 "$@"; }

/usr/bin/python3 -I "$source_dir/tools/sandbox/sandbox.py" serve --state-dir "$state" --max-seconds 150 \
  >"$dir/sandbox.out" 2>"$dir/sandbox.err" &
pids+=($!)
sandbox=${pids[-1]}
for _ in $(seq 300); do
  [[ -s $dir/sandbox.out ]] && break
  if ! kill -0 "$sandbox" 2>/dev/null; then
    status=0
    wait "$sandbox" || status=$?
    # Exit code 2: a port could not be bound (taken since the check above).
    if ((status == 2)); then echo "SKIP: the sandbox could not bind its fixed ports"; exit 77; fi
    fail "the sandbox ended with code $status"
  fi
  sleep 0.1
done
[[ -s $dir/sandbox.out ]] || fail "the sandbox did not come up"
http -X POST -d '{"cert": "not-found"}' "$control/modes" >/dev/null

name="tavlin-verify-sandbox-$$"
mkdir -p "$dir/bin" "$dir/home"
cp "$app" "$dir/bin/$name"
cp "$(dirname "$app")"/tray.ico "$(dirname "$app")"/tray-warning.ico "$dir/bin/"
cat >"$dir/profile.json" <<'JSON'
{"location": {"access": "Allowed",
              "position": {"latitude": 40.7128, "longitude": -74.006, "accuracy": 12, "source": "Satellite"}},
 "tray": {"menuChoices": [{"afterMs": 4000, "command": 1000},
                          {"afterMs": 30000, "command": 1002}]}}
JSON
env -u XDG_DATA_HOME -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY -u http_proxy -u https_proxy -u all_proxy \
  HOME="$dir/home" TAVLIN_LINUX_MACHINE_PROFILE="$dir/profile.json" \
  SSL_CERT_FILE="${SSL_CERT_FILE:-$state/trust-bundle.pem}" "$dir/bin/$name" 2>"$dir/app.err" &
pids+=($!)
app_pid=${pids[-1]}

box='[message box] Error: Error starting Tavlin Verify. Please close other running instances of the plugin,'
box+=" make sure you're connected to the Internet, and retry."
wait_until 300 "the retry box was not shown" has_line "$dir/app.err" "$box"
not_listening 52516 || fail "the server runs without a certificate"
http -X POST -d '{"cert": "normal"}' "$control/modes" >/dev/null

# The automatic retry comes 10 seconds after the failed attempt.
wait_until 250 "the server did not start" listening 52516
wait_until 50 "the TLS listener did not start" listening 52517
ss -Hltn | grep -qE '0\.0\.0\.0:5251[67]|\[::\]:5251[67]' && fail "a listener is not on 127.0.0.1 alone"

[[ $(http -o /dev/null -w '%{http_code}' http://127.0.0.1:52516/v1/verify) == 401 ]] ||
  fail "plain port: no 401 without authorization"
[[ $(http --cacert "$state/root-ca.pem" -o /dev/null -w '%{http_code}' https://127.0.0.1:52517/v1/verify) == 401 ]] ||
  fail "TLS port: no 401 without authorization"
query='userId=user-1&transactionId=tx-1&expectedCountryCode=US&expectedStateCode=NY&expectedAddress=1%20Main%20St'
code=$(http --cacert "$state/root-ca.pem" -o "$dir/verdict.json" -w '%{http_code}' \
  -H 'authorization: pk_test_sandbox' -A 'tavlin-app-sandbox-test' "https://127.0.0.1:52517/v1/verify?$query")
[[ $code == 200 ]] || fail "verify with authorization answered $code: $(cat "$dir/verdict.json")"

not_running() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_until 400 "Quit did not end the program" not_running
status=0
wait "$app_pid" || status=$?
((status == 0)) || fail "the program ended with code $status"
has_line "$dir/app.err" '[tray] icon deleted' || fail "the icon was not removed"

# What the sandbox saw: the certificate withheld once and then served, the
# verdict passed through unchanged, the session and the failed download.
http "$control/requests" >"$dir/requests.json"
/usr/bin/python3 -I - "$dir/requests.json" "$dir/verdict.json" <<'PY' || fail "the sandbox's records do not match"
import json, sys

requests = json.load(open(sys.argv[1]))["requests"]
verdict = json.load(open(sys.argv[2]))

def check(condition, what):
    if not condition:
        print("mismatch:", what, file=sys.stderr)
        sys.exit(1)

certificates = [r["status"] for r in requests if r["endpoint"] == "cert"]
check(certificates[:1] == [404] and certificates[-1] == 200, f"certificate answers {certificates}")
check(any(r["endpoint"] == "key" and r["status"] == 200 for r in requests), "the key was not fetched")

tracks = [r for r in requests if r["endpoint"] == "track"]
check(len(tracks) == 1 and tracks[0]["track"]["verified"], "one verified track request")
reasons = tracks[0]["track"]["body"]["fraudFailureReasons"]
expected = {"meta": {"code": 200, "message": "OK"},
            "data": {"verdict": "fail" if reasons else "pass", "fraudFailureReasons": reasons}}
check(verdict == expected, f"the answer {verdict} is not the sandbox's {expected}")

items = [item for r in requests if r["endpoint"] == "ingest" and "envelope" in r
         for item in r["envelope"]["items"]]
check(any(i["header"].get("type") == "session" for i in items), "no session was sent")
values = [v.get("value", "") for i in items if i["header"].get("type") == "event"
          for v in i.get("payload", {}).get("exception", {}).get("values", [])]
check(any("404 (GET /mac/c.pem)" in v for v in values), f"the failed download was not reported: {values}")
PY
echo PASS
