#!/usr/bin/env bash
# tools/launch on the harness's display, on a session bus of its own: it says where
# the program is only once the program holds its name, says which way the toolbar
# is, hands a second start to the running program, reports a program that ends
# before it is up, and stops the program on Ctrl+C.
#   launch_test.sh tools/launch path/to/vantrel-desktop
set -euo pipefail
if [[ -z ${LAUNCH_TEST_BUS:-} ]]; then
  LAUNCH_TEST_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
launch=$1
program=$2

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data
settings=$XDG_CONFIG_HOME/vantreldesktop/settings.json

fail() {
  echo "$1" >&2
  [[ -f $root/out ]] && sed 's/^/  tools\/launch: /' "$root/out" >&2
  exit 1
}
program_up() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.vantrel.desktop | grep -q true
}
# Waits while the launcher runs until its output holds the text.
wait_for_text() {
  for _ in $(seq 600); do
    grep -qF "$1" "$root/out" && return 0
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF "$1" "$root/out"
}

# toolbar setting before the start | what the launcher says of the toolbar
cases=(
  "none|the small bar floating above your windows"
  "false|hidden, as the preferences ask"
  "true|the small bar floating above your windows"
)
# Job control, so the launcher takes Ctrl+C as it does in a terminal: a background
# command of a script without it ignores the interrupt.
set -m
for case in "${cases[@]}"; do
  shown=${case%%|*}
  expected=${case#*|}
  if [[ $shown != none ]]; then
    sed -i -E "s/(\"show_toolbar_on_start\": *)(true|false)/\\1$shown/" "$settings"
  fi

  "$launch" "$program" >"$root/out" 2>&1 &
  launcher=$!
  wait_for_text "Vantrel Desktop is running." || fail "toolbar $shown: the launcher never said the program is running"
  program_up || fail "toolbar $shown: the launcher said so before the program held its name"
  grep -qF "Toolbar:   $expected" "$root/out" || fail "toolbar $shown: expected the toolbar to be told as: $expected"
  grep -qF '"Quit Vantrel"' "$root/out" || fail "toolbar $shown: the launcher never said how to stop the program"

  second=$("$launch" "$program" 2>&1) || fail "toolbar $shown: a second start failed: $second"
  [[ $second == *"already running"* ]] || fail "toolbar $shown: a second start said: $second"
  kill -0 "$launcher" 2>/dev/null || fail "toolbar $shown: a second start ended the first"

  kill -INT "$launcher"
  wait "$launcher" || true
  for _ in $(seq 150); do
    program_up || break
    sleep 0.1
  done
  program_up && fail "toolbar $shown: Ctrl+C on the launcher left the program running"
  [[ -f $settings ]] || fail "the program wrote no settings file"
done

status=0
"$launch" false >"$root/out" 2>&1 || status=$?
((status == 1)) || fail "a program that ends at once gave status $status"
grep -qF "ended before it was up (exit status 1)" "$root/out" || fail "a program that ends at once was not reported"
