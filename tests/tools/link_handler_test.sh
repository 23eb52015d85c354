#!/usr/bin/env bash
# tools/register-link-handler for a user of its own, on the harness's display, bus
# and keyring: the entry it writes is valid and hands a vantrel link to
# the program it names, even one whose path needs quoting; a second run keeps one
# entry and one default; and with the real program running, xdg-open of a link
# brings its hidden toolbar forward.
#   link_handler_test.sh tools/register-link-handler path/to/vantrel-desktop
set -euo pipefail
register=$1
program=$2

root=$(mktemp -d)
started=
cleanup() {
  [[ -n $started ]] && kill -TERM "$started" 2>/dev/null && wait "$started" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data
# Outside a desktop environment xdg-open reads the entries itself, as under openbox.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION BROWSER
# The program's pages reach nothing outside this machine.
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=localhost,127.0.0.1
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
applications=$XDG_DATA_HOME/applications
entry=$applications/com.vantrel.desktop.desktop
link='vantrel://auth?code=1'

fail() {
  echo "$1" >&2
  exit 1
}
wait_until() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.05
  done
  "$@"
}

# A stand-in program in a folder whose name needs quoting records its arguments.
standin_dir="$root/my builds/\$HOME \"quoted\""
mkdir -p "$standin_dir"
cat >"$standin_dir/vantrel-desktop" <<STANDIN
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$root/arguments"
STANDIN
chmod +x "$standin_dir/vantrel-desktop"
"$register" "$standin_dir/vantrel-desktop"
desktop-file-validate "$entry"
gio open "$link"
wait_until test -s "$root/arguments" || fail "opening the link started nothing"
[[ $(cat "$root/arguments") == $'1\n'"$link" ]] || fail "the link gave the program: $(cat "$root/arguments")"

# Registering the real program, twice, leaves one entry, naming it, as the default.
"$register" "$program"
first=$(cat "$entry")
"$register" "$program"
[[ $(cat "$entry") == "$first" ]] || fail "a second run changed the entry"
entries=$(grep -l 'x-scheme-handler/vantrel' "$applications"/*.desktop | wc -l)
((entries == 1)) || fail "$entries entries declare the scheme: $(ls -A "$applications")"
[[ $(ls -A "$applications") == $'com.vantrel.desktop.desktop\nmimeinfo.cache' ]] ||
  fail "the applications folder holds: $(ls -A "$applications")"
grep -qxF "Exec=$(realpath "$program") %u" "$entry" || fail "the entry runs: $(grep '^Exec=' "$entry")"
[[ $(xdg-mime query default x-scheme-handler/vantrel) == com.vantrel.desktop.desktop ]] ||
  fail "the scheme's default is: $(xdg-mime query default x-scheme-handler/vantrel)"
defaults=$(grep -c '^x-scheme-handler/vantrel=' "$XDG_CONFIG_HOME/mimeapps.list")
((defaults == 1)) || fail "mimeapps.list names the default $defaults times"

# The real program, its toolbar hidden as the preferences ask.
mkdir -p "$XDG_CONFIG_HOME/vantreldesktop"
cat >"$XDG_CONFIG_HOME/vantreldesktop/settings.json" <<'SETTINGS'
{
  "save_folder": null,
  "auto_copy_clipboard": true,
  "start_on_login": false,
  "show_toolbar_on_start": false,
  "hotkeys": {
    "region": "Ctrl+Shift+S",
    "fullscreen": "Ctrl+Shift+F",
    "active_window": "Ctrl+Shift+W"
  },
  "vantrel_url": "https://vantrel.example"
}
SETTINGS
program_up() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.vantrel.desktop 2>/dev/null | grep -q true
}
toolbar_shown() { xdotool search --onlyvisible --name '^Vantrel$' >/dev/null 2>&1; }
"$program" >"$root/program.log" 2>&1 &
started=$!
wait_until program_up || fail "the program never came up: $(cat "$root/program.log")"
sleep 1
toolbar_shown && fail "the toolbar shows although the preferences hide it"

status=0
opened=$(timeout 20 xdg-open "$link" 2>&1) || status=$?
((status == 0)) || fail "xdg-open of the link failed ($status): $opened"
wait_until toolbar_shown || fail "the link did not bring the toolbar forward"
kill -0 "$started" 2>/dev/null || fail "the link ended the running program"
