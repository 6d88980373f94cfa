#!/usr/bin/env bash
# `./dev run` as a user types it, in a copy of the script whose build tools and programs are
# stand-ins that record their environment: the program and the core it starts get no test-only
# settings (a closed delay-test address would turn every delay into a failure).   dev_run_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cp "$source_dir/dev" "$work/dev"
mkdir -p "$work/stubs" "$work/build-release/bin" "$work/runtime" "$work/data"
printf '#!/bin/sh\nexit 0\n' >"$work/stubs/cmake"
for program in quorvane quorvane-core; do
  printf '#!/bin/sh\nenv >"%s/%s.env"\n' "$work" "$program" >"$work/build-release/bin/$program"
done
chmod +x "$work/stubs/cmake" "$work/build-release/bin/"*

env -u QUORVANE_CORE_TEST_URL PATH="$work/stubs:$PATH" DISPLAY=:0 XDG_RUNTIME_DIR="$work/runtime" \
  XDG_DATA_HOME="$work/data" "$work/dev" run >"$work/dev.log" 2>&1 || { cat "$work/dev.log"; fail "dev run"; }
for _ in $(seq 100); do [ -e "$work/quorvane-core.env" ] && break; sleep 0.1; done
for program in quorvane quorvane-core; do
  [ -e "$work/$program.env" ] || fail "$program was not started"
  if grep -q '^QUORVANE_CORE_TEST_URL=' "$work/$program.env"; then
    fail "$program was started with the tests' delay-test address"
  fi
done
echo "dev run test passed"
