#!/usr/bin/env bash
# Second-launch hand-over: how long a later launch takes, from its start until it
# has handed its command line to the running copy and ended, against a first
# launch's start until it is set up. Uses the handler host of the tests, so the
# figures cover GApplication's bus round trip, not the program's web views.
#   bench/second_launch.sh [runs]   (inside tools/with-display)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-30}
host=build/tests/handler_host
out=$(mktemp)
trap 'kill "$first" 2>/dev/null || true; rm -f "$out"' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

start=$(now_ms)
NO_AT_BRIDGE=1 "$host" >"$out" 2>/dev/null &
first=$!
until grep -qx ready "$out"; do sleep 0.001; done
first_ready=$(($(now_ms) - start))

times=()
for _ in $(seq "$runs"); do
  start=$(now_ms)
  NO_AT_BRIDGE=1 "$host" >/dev/null 2>&1
  times+=($(($(now_ms) - start)))
done
handover=$(printf '%s\n' "${times[@]}" | median)
echo "second launch, start to exit (median of $runs): ${handover} ms"
echo "first launch, start to set up: ${first_ready} ms"
awk -v h="$handover" -v f="$first_ready" 'BEGIN { printf "hand-over / first start: %.2f\n", h / f }'
