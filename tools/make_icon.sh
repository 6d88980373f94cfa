#!/usr/bin/env bash
# Renders assets/icon.ico (16, 32, 48, 64, 128 and 256 px) and the hicolor theme's PNG icons from
# assets/logo.svg with rsvg-convert and ImageMagick (Debian packages librsvg2-bin, imagemagick). The
# results are committed, so the build never needs them.
set -euo pipefail
cd "$(dirname "$0")/../assets"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes=(16 32 48 64 128 256)
for size in "${sizes[@]}"; do
  rsvg-convert -w "$size" -h "$size" logo.svg -o "$tmp/$size.png"
  mkdir -p "icons/${size}x${size}"
  cp "$tmp/$size.png" "icons/${size}x${size}/org.quorvane.Quorvane.png"
done
convert $(printf "$tmp/%s.png " "${sizes[@]}") icon.ico
