#!/usr/bin/env bash
# Draws the launcher icon at the hicolor theme's usual sizes from the drawer logo
# (app/assets/orv.png, 256 by 256) with ImageMagick. Run by hand after the logo changes; the
# results are committed beside this script.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "icons/hicolor/${size}x${size}/apps"
  convert ../app/assets/orv.png -resize "${size}x${size}" -strip "icons/hicolor/${size}x${size}/apps/radio.velmora.kestrune.png"
done
