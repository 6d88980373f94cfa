#!/usr/bin/env bash
# Renders assets/icon.ico (16, 32, 48, 64, 128 and 256 px) from assets/logo.svg with rsvg-convert
# and ImageMagick (Debian packages librsvg2-bin, imagemagick). The result is committed, so the
# build never needs them.
set -euo pipefail
cd "$(dirname "$0")/../assets"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes=(16 32 48 64 128 256)
for size in "${sizes[@]}"; do
  rsvg-convert -w "$size" -h "$size" logo.svg -o "$tmp/$size.png"
done
convert $(printf "$tmp/%s.png " "${sizes[@]}") icon.ico
