#!/usr/bin/env bash
# The Debian package from this build tree, unpacked into a temporary root (the machine's own
# system is untouched): the files land where the install rules say, the desktop entry and the
# AppStream file validate, the core and the program run from there, and the clash: link handler
# is our entry.   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
cleanup() {
  [ -n "${program:-}" ] && kill "$program" 2>/dev/null || true
  [ -n "${core:-}" ] && kill "$core" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/package/quorvane_1.3.2_*.deb)
dpkg-deb -f "$deb" Version | grep -qx 1.3.2 || fail "version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libqt6core6' || fail "shared-library dependencies were not computed: $depends"
dpkg-deb -x "$deb" "$work/root"
prefix=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -m1 '/bin/quorvane' | sed 's|^\./||; s|/bin/quorvane.*||')
root="$work/root/$prefix"

for file in bin/quorvane lib/quorvane/quorvane lib/quorvane/quorvane-core lib/quorvane/libdesktop_tray_plugin.so \
  lib/quorvane/data/libquorvane_app.so lib/quorvane/data/assets/logo.svg lib/quorvane/data/assets/icon.ico \
  lib/systemd/system/quorvane-core@.service share/applications/org.quorvane.Quorvane.desktop \
  share/metainfo/org.quorvane.Quorvane.metainfo.xml share/icons/hicolor/scalable/apps/org.quorvane.Quorvane.svg \
  share/icons/hicolor/16x16/apps/org.quorvane.Quorvane.png share/icons/hicolor/256x256/apps/org.quorvane.Quorvane.png; do
  [ -e "$root/$file" ] || fail "missing $file"
done
[ "$(readlink "$root/bin/quorvane")" = "../lib/quorvane/quorvane" ] || fail "bin/quorvane is not the link to the program"
readelf -d "$root/lib/quorvane/quorvane" | grep -q 'R.*PATH.*\$ORIGIN' || fail "the runner has no \$ORIGIN run path"
# Nothing outside the prefix.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v "^\./$prefix/" | grep -v '^\./$' | grep -v "^\./${prefix%%/*}/$" || true)
[ -z "$outside" ] || fail "files outside the prefix: $outside"

desktop-file-validate "$root/share/applications/org.quorvane.Quorvane.desktop"
appstreamcli validate --no-net --explain "$root/share/metainfo/org.quorvane.Quorvane.metainfo.xml" >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log"; fail "appstreamcli"; }

"$root/lib/quorvane/quorvane-core" --version | grep -q . || fail "quorvane-core --version"

# The link handler: our entry, as the menu cache that the package's scripts refresh lists it.
export XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config" XDG_DATA_DIRS="$work/xdg/none"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cp "$root/share/applications/org.quorvane.Quorvane.desktop" "$XDG_DATA_HOME/applications/"
update-desktop-database "$XDG_DATA_HOME/applications"
handler=$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION xdg-mime query default x-scheme-handler/clash)
[ "$handler" = "org.quorvane.Quorvane.desktop" ] || fail "clash: handler is '$handler'"

# The unpacked program under Xvfb with the unpacked core beside it; SIGTERM leaves like Exit.
export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/xdg/state" XDG_CACHE_HOME="$work/xdg/cache"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
display=":$((60 + $$ % 9))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
"$root/lib/quorvane/quorvane-core" ipc --home "$XDG_DATA_HOME/quorvane" >"$work/core.log" 2>&1 &
core=$!
for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/quorvane.sock" ] && break; sleep 0.1; done
DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 "$root/bin/quorvane" >"$work/program.log" 2>&1 &
program=$!
DISPLAY="$display" timeout 60 xdotool search --sync --onlyvisible --name '^Quorvane$' >/dev/null \
  || { cat "$work/program.log"; fail "no window"; }

# Every library and font the running program opened comes from a package that the package's
# dependencies install (its own files aside). The set of mapped files settles once the window
# has drawn its first pages.
mapped() { awk '$6 ~ /^\/usr\// {print $6}' "/proc/$program/maps" | sort -u; }
previous="" stable=0
for _ in $(seq 300); do
  current=$(mapped)
  if [ "$current" = "$previous" ]; then stable=$((stable + 1)); else stable=0; fi
  [ "$stable" -ge 20 ] && break
  previous=$current
  sleep 0.1
done
declared=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | grep -v '^$')
# shellcheck disable=SC2086
closure=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $declared 2>/dev/null | grep -v '^ ' | sed 's/:.*//' | sort -u)
# Essential packages are on every system; libX11 opens libXcursor (and with it libXrender) for
# themed cursors when it finds it and draws core cursors when not.
optional="libxcursor1 libxrender1"
missing=""
for file in $(mapped); do
  owner=$(dpkg -S "$file" 2>/dev/null | head -1 | cut -d: -f1) || true
  [ -n "$owner" ] || continue
  [ "$(dpkg-query -W -f='${Essential}' "$owner" 2>/dev/null)" = yes ] && continue
  case " $optional " in *" $owner "*) continue ;; esac
  echo "$closure" | grep -qx "$owner" || missing="$missing $owner($file)"
done
[ -z "$missing" ] || fail "the program opens files from packages it does not depend on:$missing"

# Plug-ins, QML modules and fonts are opened by name at run time, so dpkg-shlibdeps cannot see them:
# whatever link happens to pull their package in today, the package must name it itself.
named=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake" \
  | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | grep -v '^$')
[ -n "$named" ] || fail "no named dependencies in CPackConfig.cmake"
# shellcheck disable=SC2086
named_closure=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $named 2>/dev/null | grep -v '^ ' | sed 's/:.*//' | sort -u)
unnamed=""
for file in $(mapped | grep -E '/qt6/(plugins|qml)/|^/usr/share/fonts/'); do
  owner=$(dpkg -S "$file" 2>/dev/null | head -1 | cut -d: -f1) || true
  [ -n "$owner" ] || continue
  echo "$named_closure" | grep -qx "$owner" || unnamed="$unnamed $owner($file)"
done
[ -z "$unnamed" ] || fail "files opened by name come from packages the package does not name:$unnamed"

kill -TERM "$program"
status=0
wait "$program" || status=$?
program=
[ "$status" -eq 0 ] || { cat "$work/program.log"; fail "exit code $status"; }
echo "package test passed"
