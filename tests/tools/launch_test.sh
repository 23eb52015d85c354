#!/usr/bin/env bash
# tools/launch on the harness's display, on a session bus of its own: it says where
# the program is only once the program holds its name, says which way the toolbar
# is, sends the user to the tray icon only where a notification area shows it and
# says how else to stop the program, hands a second start to the running program,
# reports a program that ends before it is up, and stops the program on Ctrl+C.
#   launch_test.sh tools/launch path/to/vantrel-desktop
set -euo pipefail
if [[ -z ${LAUNCH_TEST_BUS:-} ]]; then
  LAUNCH_TEST_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
launch=$1
program=$2

root=$(mktemp -d)
tray_host=
trap '[[ -n $tray_host ]] && kill "$tray_host" 2>/dev/null; rm -rf "$root"' EXIT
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

# notification area | toolbar setting before the start | what the launcher says of the toolbar
cases=(
  "none|none|the small bar floating above your windows"
  "none|false|hidden, as the preferences ask; start"
  "trayer|true|the small bar floating above your windows"
  "trayer|false|hidden, as the preferences ask; \"Show/Hide Toolbar\" in the tray menu"
)
# Job control, so the launcher takes Ctrl+C as it does in a terminal: a background
# command of a script without it ignores the interrupt.
set -m
for case in "${cases[@]}"; do
  IFS='|' read -r tray shown expected <<<"$case"
  if [[ $tray == trayer && -z $tray_host ]]; then
    trayer --edge top --align left >/dev/null 2>&1 &
    tray_host=$!
    "$(dirname "$program")/../selection_owned" _NET_SYSTEM_TRAY_S0 20 || fail "trayer never took the tray"
  fi
  if [[ $shown != none ]]; then
    sed -i -E "s/(\"show_toolbar_on_start\": *)(true|false)/\\1$shown/" "$settings"
  fi

  "$launch" "$program" >"$root/out" 2>&1 &
  launcher=$!
  wait_for_text "Vantrel Desktop is running." || fail "toolbar $shown: the launcher never said the program is running"
  program_up || fail "toolbar $shown: the launcher said so before the program held its name"
  grep -qF "Toolbar:   $expected" "$root/out" || fail "toolbar $shown: expected the toolbar to be told as: $expected"
  second=$("$launch" "$program" 2>&1) || fail "toolbar $shown: a second start failed: $second"
  [[ $second == *"already running"* ]] || fail "toolbar $shown: a second start said: $second"
  if [[ $tray == trayer ]]; then
    grep -qF 'Tray icon: in the notification area' "$root/out" || fail "with a tray: the launcher never said where the icon is"
    grep -qF '"Quit Vantrel"' "$root/out" || fail "with a tray: the launcher never said how to stop the program"
    [[ $second == *'"Quit Vantrel"'* ]] || fail "with a tray: a second start never said how to stop the program: $second"
  else
    grep -qF 'Tray icon' "$root/out" && fail "without a tray: the launcher sent the user to a tray icon"
    grep -qF 'no notification area' "$root/out" || fail "without a tray: the launcher never said there is no tray icon"
    grep -qE "press Ctrl\+C here, or run: kill [0-9]+" "$root/out" || fail "without a tray: the launcher never said how to stop the program"
    [[ $second == *'Quit Vantrel'* ]] && fail "without a tray: a second start sent the user to a tray icon: $second"
    [[ $second =~ kill\ [0-9]+ ]] || fail "without a tray: a second start never said how to stop the program: $second"
  fi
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
