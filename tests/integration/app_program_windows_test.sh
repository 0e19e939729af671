#!/usr/bin/env bash
# Runs the Windows app as a program under Wine, in the Wine prefix of the
# test run (never the user's), with the maker's placeholder settings:
#  - it is a GUI-subsystem executable: Windows gives it no console window;
#  - it gets through its start (error reporting, the update framework's
#    entry, the tray thread on Wine's desktop, the SDK's set-up, which writes
#    the install id) and keeps running with its attempts failing;
#  - a newer instance ends the older one of its name (exit code 1) and keeps
#    running itself.
# The copies have a name of this run's own, so that nothing else is ended.
#
#   app_program_windows_test.sh WINE TAVLIN-VERIFY.EXE
set -euo pipefail
wine=$1
app=$2
source "$(dirname "$0")/run_helpers.sh"

# IMAGE_OPTIONAL_HEADER64.Subsystem: 2 is IMAGE_SUBSYSTEM_WINDOWS_GUI.
pe=$(od -An -tu4 -j60 -N4 "$app" | tr -d ' ')
subsystem=$(od -An -tu2 -j$((pe + 24 + 68)) -N2 "$app" | tr -d ' ')
((subsystem == 2)) || fail "subsystem $subsystem, not the GUI subsystem"

name="tavlin-verify-it-$$"
cp "$app" "$dir/$name.exe"
cp "$(dirname "$app")"/tray.ico "$(dirname "$app")"/tray-warning.ico "$dir/"

# Every request goes to a proxy on a closed port of 127.0.0.1: it fails at
# once, without asking a name server for the placeholder hosts.
start() {
  env HTTP_PROXY=http://127.0.0.1:1 HTTPS_PROXY=http://127.0.0.1:1 "$wine" "$dir/$name.exe" >/dev/null 2>&1 &
  pids+=($!)
}
install_id() { "$wine" reg query 'HKCU\Software\TavlinVerify' /v InstallId >/dev/null 2>&1; }

"$wine" reg delete 'HKCU\Software\TavlinVerify' /v InstallId /f >/dev/null 2>&1 || true
start
older=${pids[-1]}
for _ in $(seq 120); do
  install_id && break
  ended "$older" && fail "the program ended during its start"
  sleep 0.5
done
install_id || fail "the program did not reach the SDK's set-up"
sleep 2
ended "$older" && fail "the program ended after its start"

start
newer=${pids[-1]}
wait_until 300 "the newer instance did not end the older one" ended "$older"
exit_status "$older"
((status == 1)) || fail "the older instance ended with code $status, not the ending code 1"
sleep 3
ended "$newer" && fail "the newer instance did not keep running"
echo PASS
