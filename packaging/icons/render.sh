#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG (package
# librsvg2-bin). Run after changing the SVG and commit the PNGs with it.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" org.tolvo.Tolvo.svg -o "${size}x${size}/org.tolvo.Tolvo.png"
done
