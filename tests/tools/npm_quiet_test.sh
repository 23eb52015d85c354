#!/usr/bin/env bash
# The project's npm calls, from web/ or with --prefix web as the build makes them, read
# web/.npmrc: npm's notice of a newer npm stays out of the project's own output.
#   npm_quiet_test.sh path/to/web
set -euo pipefail
web=$1
# Whatever this machine's own npm settings say.
user=$(mktemp)
global=$(mktemp)
trap 'rm -f "$user" "$global"' EXIT
export npm_config_userconfig=$user npm_config_globalconfig=$global
for how in "npm --prefix $web" "cd $web && npm"; do
  value=$(cd / && bash -c "$how config get update-notifier")
  [[ $value == false ]] || { echo "$how: update-notifier is $value" >&2; exit 1; }
done
