#!/usr/bin/env bash
# What `cmake --install` puts on a system is what a desktop and a software centre
# read: the metainfo passes the AppStream checks against the installed desktop entry,
# and both name the same program and link scheme.
#   installed_tree_test.sh path/to/cmake path/to/build
set -euo pipefail
cmake=$1
build=$2

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
"$cmake" --install "$build" --prefix "$root/usr" >/dev/null
share=$root/usr/share
entry=$share/applications/com.vantrel.desktop.desktop
metainfo=$share/metainfo/com.vantrel.desktop.metainfo.xml

fail() {
  echo "$1" >&2
  exit 1
}

desktop-file-validate "$entry"
appstreamcli validate-tree --no-net "$root"

entry_value() { sed -n "s/^$1=//p" "$entry"; }
metainfo_values() { sed -n "s:.*<$1>\(.*\)</$1>.*:\1:p" "$metainfo"; }

binary=$(metainfo_values binary)
[[ $(entry_value Exec) == "$binary "* ]] || fail "the entry runs $(entry_value Exec), the metainfo provides $binary"
[[ -x $root/usr/bin/$binary ]] || fail "the metainfo provides $binary, which is not installed"
mediatypes=$(metainfo_values mediatype)
[[ -n $mediatypes ]] || fail "the metainfo provides no link scheme"
for type in $mediatypes; do
  [[ ";$(entry_value MimeType)" == *";$type;"* ]] || fail "the metainfo provides $type, the entry does not"
done
[[ -f $share/icons/hicolor/128x128/apps/$(entry_value Icon).png ]] || fail "the entry's icon is not installed"
