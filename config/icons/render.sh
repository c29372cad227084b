#!/usr/bin/env bash
# Renders the committed icon files from icon.svg (needs Debian imagemagick).
set -euo pipefail
cd "$(dirname "$0")"
convert -background none icon.svg -resize 512x512 PNG32:icon.png
convert icon.png -define icon:auto-resize=256,128,64,48,32,16 icon.ico
