#!/usr/bin/env bash
# Runs a Windows test program under wine on a virtual X display.
#   run_under_wine.sh PREFIX_DIR PROGRAM.exe [ARGS...]
# The wine prefix lives in the build tree and is booted once (the slow part), then reused.
set -euo pipefail
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true # let the boot finish before the first program starts
fi
cd "$(dirname "$1")"
exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$@"
