#!/usr/bin/env bash
# The installed desktop entry is valid and, once the desktop's handler cache is
# rebuilt as package installation does, opening a vantrel link starts the
# program with the link as its only argument (a stand-in program records it).
#   entry_test.sh path/to/com.vantrel.desktop.desktop
set -euo pipefail
entry=$1

desktop-file-validate "$entry"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/data/applications" "$root/bin"
cp "$entry" "$root/data/applications/"
update-desktop-database "$root/data/applications"
cat >"$root/bin/vantrel-desktop" <<STANDIN
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$root/arguments"
STANDIN
chmod +x "$root/bin/vantrel-desktop"

PATH=$root/bin:$PATH XDG_DATA_HOME=$root/data XDG_DATA_DIRS=$root/data \
  gio open 'vantrel://auth?code=1'
for _ in $(seq 100); do
  [[ -s $root/arguments ]] && break
  sleep 0.05
done
expected=$'1\nvantrel://auth?code=1'
if [[ $(cat "$root/arguments" 2>/dev/null) != "$expected" ]]; then
  echo "opening the link gave the program: $(cat "$root/arguments" 2>/dev/null || echo nothing)" >&2
  exit 1
fi
