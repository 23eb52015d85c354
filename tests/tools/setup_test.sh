#!/usr/bin/env bash
# tools/setup on a copy of itself, with stand-ins for node, npm and dpkg-query that
# record what they were asked: an old Node.js is named in one line before anything
# is installed, and npm ci runs only when the lock file changed since the last one.
#   setup_test.sh path/to/tools/setup
set -euo pipefail
setup=$1

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/tree/tools" "$root/tree/web" "$root/bin"
cp "$setup" "$root/tree/tools/setup"
echo '{"lockfileVersion": 3}' >"$root/tree/web/package-lock.json"

cat >"$root/bin/node" <<'STANDIN'
#!/bin/sh
echo "$NODE_VERSION"
STANDIN
cat >"$root/bin/npm" <<STANDIN
#!/bin/sh
echo "npm \$*" >>"$root/calls"
mkdir -p node_modules
STANDIN
cat >"$root/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
printf 'install ok installed'
STANDIN
chmod +x "$root/bin/"*

run_setup() {
  : >"$root/calls"
  PATH=$root/bin:$PATH NODE_VERSION=$1 "$root/tree/tools/setup" >"$root/out" 2>&1
}
fail() {
  echo "$1" >&2
  echo "--- what setup printed:" >&2
  cat "$root/out" >&2
  exit 1
}

for old in v18.19.0 ""; do
  if run_setup "$old"; then fail "setup went on with node '$old'"; fi
  [[ $(wc -l <"$root/out") -eq 1 ]] || fail "node '$old': not one line"
  grep -q "Node.js 20" "$root/out" || fail "node '$old': the line does not say what is needed"
  [[ ! -s $root/calls ]] || fail "node '$old': npm ran"
done

run_setup v20.19.0 || fail "setup failed with node 20"
grep -q "^npm ci" "$root/calls" || fail "the first run did not install the page packages"

run_setup v20.19.0 || fail "the second run failed"
[[ ! -s $root/calls ]] || fail "the second run ran npm again: $(cat "$root/calls")"

echo '{"lockfileVersion": 3, "packages": {}}' >"$root/tree/web/package-lock.json"
run_setup v22.1.0 || fail "setup failed after the lock file changed"
grep -q "^npm ci" "$root/calls" || fail "a changed lock file did not install the packages again"
