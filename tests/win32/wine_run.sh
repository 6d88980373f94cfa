#!/bin/sh
# Runs the Windows tests under wine in a prefix of their own inside the build tree.
#   wine_run.sh PREFIX init      create the prefix once (wineboot), reuse it afterwards
#   wine_run.sh PREFIX run EXE   run EXE and pass on its exit code
# Output goes through a file: wine's background server must not hold the test runner's pipe open.
set -eu
prefix=$1
action=$2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
wine=$(command -v wine64 || command -v wine)
case "$action" in
init)
  if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    wineboot -i >"$prefix.init.log" 2>&1
    wineserver -w
  fi
  echo "wine prefix ready: $prefix"
  ;;
run)
  exe=$3
  log="$prefix.$(basename "$exe").log"
  rc=0
  "$wine" "$exe" >"$log" 2>&1 || rc=$?
  grep -v -e 'wine32 is missing' -e 'multiarch needs to be enabled' -e 'dpkg --add-architecture' \
    -e 'apt-get install wine32' "$log" || true
  exit "$rc"
  ;;
*)
  echo "usage: wine_run.sh PREFIX init|run EXE" >&2
  exit 2
  ;;
esac
