#!/usr/bin/env bash
# Cuts assets/fonts/MaterialSymbols{Outlined,Rounded}-Subset.ttf from the Material Symbols fonts of the
# npm package "material-symbols": the variable fonts are fixed at their outlined default (not filled,
# weight 400, optical size 24) and cut down to the icons listed below, each drawn by its ligature
# name. Needs npm and fonttools (Debian packages npm, python3-fonttools, python3-brotli). The results
# are committed, so the build never needs them; add an icon's name here and run this again.
set -euo pipefail
cd "$(dirname "$0")/../assets/fonts"
outlined=(home cloud settings)
rounded=(code)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm pack --silent material-symbols >/dev/null && tar xzf material-symbols-*.tgz)
cp "$tmp/package/LICENSE" LICENSE-MaterialSymbols.txt

cut() { # style (outlined|rounded), output name, icon names...
  local style=$1 name=$2
  shift 2
  python3 -m fontTools.varLib.instancer "$tmp/package/material-symbols-$style.woff2" \
    FILL=0 GRAD=0 opsz=24 wght=400 -q -o "$tmp/$style.ttf"
  # The letters spell the ligatures; without layout closure only the named icons' ligatures stay.
  python3 -m fontTools.subset "$tmp/$style.ttf" --text="abcdefghijklmnopqrstuvwxyz0123456789_" \
    --glyphs="$(IFS=,; echo "$*")" --no-layout-closure --layout-features='rlig,liga' \
    --name-IDs='*' --notdef-outline --output-file="$name"
}
cut outlined MaterialSymbolsOutlined-Subset.ttf "${outlined[@]}"
cut rounded MaterialSymbolsRounded-Subset.ttf "${rounded[@]}"
