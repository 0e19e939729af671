#!/usr/bin/env bash
# Runs the SDK host in a home directory of its own:
#  - the install id it creates survives a restart of the process;
#  - with a machine profile that allows location access, set-up succeeds.
set -euo pipefail
host=$1
here=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

run() { env -u XDG_DATA_HOME -u TAVLIN_LINUX_MACHINE_PROFILE HOME="$home" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

first=$(run "$host" 2>"$home/err1")
second=$(run "$host" 2>"$home/err2")
echo "$first"
id1=$(sed -n 's/^install id: //p' <<<"$first")
id2=$(sed -n 's/^install id: //p' <<<"$second")
[[ $id1 =~ ^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$ ]] || fail "install id '$id1'"
[[ $id1 == "$id2" ]] || fail "install id changed across a restart: $id1 then $id2"
grep -qE "\"string\": ?\"$id1\"" "$home/.local/share/tavlin-verify/registry.json" || fail "id not in the registry file"
grep -qx 'set-up status: ErrorPermissions' <<<"$first" || fail "without a profile access must not be allowed"
[[ ! -s $home/err1 ]] || fail "unexpected reports: $(cat "$home/err1")"

cat >"$home/profile.json" <<'JSON'
{"location": {"access": "Allowed",
              "position": {"latitude": 1.5, "longitude": 2.5, "accuracy": 3, "source": "Satellite"}}}
JSON
third=$(run TAVLIN_LINUX_MACHINE_PROFILE="$home/profile.json" "$host" 2>"$home/err3")
grep -qx 'set-up status: Success' <<<"$third" || fail "with access allowed: $third"
grep -qx "install id: $id1" <<<"$third" || fail "the id must not change: $third"
echo PASS
