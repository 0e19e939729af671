#!/usr/bin/env bash
# Runs the Windows SDK host as a program under Wine, in the Wine prefix of
# the test run (never the user's):
#  - the install id it creates in the registry survives a restart;
#  - the device id is the prefix's MachineGuid of the 64-bit view;
#  - Wine has no location service, so set-up ends with ErrorLocation and
#    reports the failed activation, and nothing else.
set -euo pipefail
wine=$1
host=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
run() { "$wine" "$host" 2>"$out/err$1" | tr -d '\r'; }

first=$(run 1)
second=$(run 2)
echo "$first"
id1=$(sed -n 's/^install id: //p' <<<"$first")
id2=$(sed -n 's/^install id: //p' <<<"$second")
[[ $id1 =~ ^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$ ]] || fail "install id '$id1'"
[[ $id1 == "$id2" ]] || fail "install id changed across a restart: $id1 then $id2"

stored=$("$wine" reg query 'HKCU\Software\TavlinVerify' /v InstallId | tr -d '\r')
grep -q "InstallId[[:space:]]*REG_SZ[[:space:]]*$id1\$" <<<"$stored" || fail "id not in the registry: $stored"
guid=$("$wine" reg query 'HKLM\SOFTWARE\Microsoft\Cryptography' /v MachineGuid /reg:64 |
       tr -d '\r' | sed -n 's/.*MachineGuid[[:space:]]*REG_SZ[[:space:]]*//p')
grep -qx "device id: $guid" <<<"$first" || fail "device id is not the MachineGuid $guid"

grep -qx 'set-up status: ErrorLocation' <<<"$first" || fail "Wine has no location service: $first"
reports=$(tr -d '\r' <"$out/err1")
[[ $reports == "reported: RoGetActivationFactory(Windows.Devices.Geolocation.Geolocator) failed with HRESULT 0x80040154" ]] ||
  fail "unexpected reports: $reports"
echo PASS
