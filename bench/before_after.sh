#!/usr/bin/env bash
# Runs the core link, import and relay figures of two optimised builds in one go, alternating
# between them, so that both meet the same machine load:
#   bench/before_after.sh BEFORE [AFTER] [ROUNDS]
# BEFORE and AFTER are build trees made like ./dev bench makes build-bench (AFTER defaults to
# build-bench). Build an older commit the same way into its own tree to compare against it:
#   mkdir -p build-base/src && git archive REV | tar -x -C build-base/src
#   (cd build-base/src && ./dev bench)   # or configure and build only
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(cd "${1:?usage: bench/before_after.sh BEFORE [AFTER] [ROUNDS]}" && pwd)
after=$(cd "${2:-build-bench}" && pwd)
rounds=${3:-3}
export QUORVANE_CORE_TEST_URL="${QUORVANE_CORE_TEST_URL:-http://127.0.0.1:9/generate_204}"

figures() { # tree label
  local bench=$1/bench
  echo "== $2: core link"
  "$bench/core_link_bench" --benchmark_filter='Sequential|Pipelined|QueryProxies' 2>&1 | grep -E '^BM' || true
  echo "== $2: import"
  "$bench/subscription_import_bench" 2>&1 | grep -E '^BM|failed' || true
}

for round in $(seq "$rounds"); do
  echo "#### round $round"
  figures "$before" before
  figures "$after" after
done
# The relay: one program, the same client and source, both core programs.
echo "#### relay (ratio: after, baseline_ratio: before)"
QUORVANE_BASELINE_CORE="$before/bin/quorvane-core" "$after/bench/core_bench" --benchmark_filter=Throughput 2>&1 |
  grep -E '^BM' || true
