#!/usr/bin/env bash
# Runs the built app as a program, as the user runs it, with the maker's
# placeholder settings (so every start attempt fails) and no location access
# (so the SDK's set-up ends with ErrorPermissions):
#  - the attempts run all the same: the warning icon comes up;
#  - the tray's retry command shows the Retry/Cancel box (answered as
#    closed), and its open-settings command (Linux has no "explorer") fails
#    without harm;
#  - a newer instance ends the older one of its name, and leaves a copy of
#    the program under another name alone;
#  - the tray's Quit ends the program with exit code 0 and removes the icon.
# Every copy has a name of this run's own, so that the single-instance rule
# never reaches another program of the machine.
#
#   app_program_test.sh TAVLIN-VERIFY
set -euo pipefail
app=$1
source "$(dirname "$0")/run_helpers.sh"

name="tavlin-verify-it-$$"
mkdir -p "$dir/a" "$dir/b" "$dir/home"
cp "$app" "$dir/a/$name"
cp "$app" "$dir/b/$name-copy"
for icon in tray.ico tray-warning.ico; do
  cp "$(dirname "$app")/$icon" "$dir/a/"
  cp "$(dirname "$app")/$icon" "$dir/b/"
done

# A profile whose tray quits after `ms`, with the choices given before it.
profile() {
  local file=$1 ms=$2 before=${3:-}
  echo "{\"tray\": {\"menuChoices\": [$before{\"afterMs\": $ms, \"command\": 1002}]}}" >"$file"
}
profile "$dir/older.json" 60000
profile "$dir/copy.json" 60000
profile "$dir/newer.json" 6000 '{"afterMs": 3000, "command": 1000}, {"afterMs": 4000, "command": 1003}, '

# Every request goes to a proxy on a closed port of 127.0.0.1: it fails at
# once, without asking a name server for the placeholder hosts.
run() {
  local profile=$1 program=$2 log=$3
  env -u XDG_DATA_HOME -u NO_PROXY -u no_proxy -u ALL_PROXY -u all_proxy -u http_proxy -u https_proxy \
    HTTP_PROXY=http://127.0.0.1:1 HTTPS_PROXY=http://127.0.0.1:1 \
    HOME="$dir/home" TAVLIN_LINUX_MACHINE_PROFILE="$profile" "$program" 2>"$log" &
  pids+=($!)
}

run "$dir/older.json" "$dir/a/$name" "$dir/older.err"
older=${pids[-1]}
wait_until 300 "the older instance did not start" has_line "$dir/older.err" '[tray] icon modified: "Tavlin Verify", tray-warning.ico'
run "$dir/copy.json" "$dir/b/$name-copy" "$dir/copy.err"
copy=${pids[-1]}
wait_until 300 "the copy did not start" has_line "$dir/copy.err" '[tray] icon added'

run "$dir/newer.json" "$dir/a/$name" "$dir/newer.err"
newer=${pids[-1]}
exit_status "$older"
((status == 137)) || fail "the older instance was not ended by the newer one"
ended "$copy" && fail "the copy under another name was ended"

exit_status "$newer"
((status == 0)) || fail "Quit did not end the program with exit code 0"
box='[message box] Error: Error starting Tavlin Verify. Please close other running instances of the plugin,'
box+=" make sure you're connected to the Internet, and retry."
for line in '[tray] icon added: "Tavlin Verify"' \
            '[tray] icon modified: "Tavlin Verify", tray-warning.ico' \
            'Error starting plugin, click to retry... | - | Check for updates... | Quit -> 1000' \
            "$box" \
            'Location permissions not granted, click to open settings... | - | Error starting plugin' \
            '| Quit -> 1003' \
            '| Quit -> 1002' \
            '[tray] icon deleted'; do
  grep -qF -- "$line" "$dir/newer.err" || fail "no line '$line'"
done
# The retry box comes once: the program has no other box to show here.
[[ $(grep -c '^\[message box\]' "$dir/newer.err") == 1 ]] || fail "the retry box came more than once"
echo PASS
