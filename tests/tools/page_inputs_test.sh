#!/usr/bin/env bash
# The page build depends on the pages' own sources and no file of node_modules:
# npm rewrites those, and every set-up would then rebuild the pages and relink.
#   page_inputs_test.sh path/to/build
set -euo pipefail
build=$1

inputs=$(ninja -C "$build" -t query src/generated/pages.stamp | sed -n '/input:/,/outputs:/p')
if ! grep -q '/web/src/' <<<"$inputs"; then
  echo "the page build lists none of the page sources:" >&2
  echo "$inputs" >&2
  exit 1
fi
if grep '/node_modules/' <<<"$inputs" >&2; then
  echo "the page build depends on the files above of node_modules" >&2
  exit 1
fi
