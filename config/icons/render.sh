#!/usr/bin/env bash
# Renders the committed icon files from icon.svg (needs Debian imagemagick and icnsutils).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -background none icon.svg -resize 512x512 PNG32:icon.png
convert icon.png -define icon:auto-resize=256,128,64,48,32,16 icon.ico
for size in 16 32 128 256; do
  convert icon.png -resize "${size}x${size}" "PNG32:$work/icon-$size.png"
done
png2icns icon.icns "$work"/icon-16.png "$work"/icon-32.png "$work"/icon-128.png "$work"/icon-256.png icon.png >/dev/null
