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

source "$(dirname "$0")/run_helpers.sh"
listening() { ss -Hltn "sport = :$1" | grep -q "127.0.0.1:$1"; }
not_listening() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

http() { curl -sS --noproxy '*' --max-time 30 "$@"; }

# Starts the sandbox; false when it could not bind its ports.
start_sandbox() {
  /usr/bin/python3 -I "$source_dir/tools/sandbox/sandbox.py" serve --state-dir "$state" --max-seconds 150 \
    >"$dir/sandbox.out" 2>"$dir/sandbox.err" &
  pids+=($!)
  local sandbox=${pids[-1]}
  for _ in $(seq 300); do
    [[ -s $dir/sandbox.out ]] && return 0
    if ended "$sandbox"; then
      exit_status "$sandbox"
      # Exit code 2: a port could not be bound.
      ((status == 2)) && return 1
      fail "the sandbox ended with code $status"
    fi
    sleep 0.1
  done
  fail "the sandbox did not come up"
}
# The fixed ports lie in the system's range of ephemeral ports, so the
# outgoing connection of another program may hold one for a moment.
started=0
for _ in $(seq 10); do
  if start_sandbox; then started=1; break; fi
  sleep 2
done
if ((!started)); then
  echo "SKIP: the sandbox could not bind its fixed ports: $(tail -n1 "$dir/sandbox.err")"
  exit 77
fi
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

wait_until 400 "Quit did not end the program" ended "$app_pid"
exit_status "$app_pid"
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
