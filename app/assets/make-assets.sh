#!/usr/bin/env bash
# Draws the module's artwork with ImageMagick: the drawer logo orv.png and the
# notification-area icon orv_icon.ico. Run by hand after changing the drawing; the results
# are committed beside this script.
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

size=512
c=256

# A warm badge: a radial gradient clipped to a circle.
convert -size ${size}x${size} radial-gradient:'#ffb07a'-'#c2331b' "$tmp/grad.png"
convert -size ${size}x${size} xc:black -fill white -draw "circle $c,$c $c,10" "$tmp/mask.png"
convert "$tmp/grad.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/badge.png"

# wave RADIUS WIDTH HALF_ANGLE OUT: a mask of two arcs (left and right of the centre) with
# round ends, as a ring cut to two wedges.
wave() {
  local r=$1 w=$2 a=$3 out=$4
  local ro=$((r + w / 2)) ri=$((r - w / 2))
  read -r dx dy < <(awk -v r="$r" -v a="$a" 'BEGIN { t = a * 3.14159265 / 180; printf "%.1f %.1f\n", r * cos(t), r * sin(t) }')
  read -r wx wy < <(awk -v a="$a" 'BEGIN { t = a * 3.14159265 / 180; printf "%.1f %.1f\n", 400 * cos(t), 400 * sin(t) }')
  convert -size ${size}x${size} xc:black -fill white -draw "circle $c,$c $((c + ro)),$c" \
    -fill black -draw "circle $c,$c $((c + ri)),$c" "$tmp/ring.png"
  convert -size ${size}x${size} xc:black -fill white \
    -draw "polygon $c,$c $(awk -v c=$c -v x="$wx" -v y="$wy" 'BEGIN { printf "%.1f,%.1f %.1f,%.1f", c + x, c - y, c + x, c + y }')" \
    -draw "polygon $c,$c $(awk -v c=$c -v x="$wx" -v y="$wy" 'BEGIN { printf "%.1f,%.1f %.1f,%.1f", c - x, c - y, c - x, c + y }')" \
    "$tmp/wedge.png"
  local caps=()
  local sx sy
  for sx in 1 -1; do
    for sy in 1 -1; do
      caps+=(-draw "$(awk -v c=$c -v dx="$dx" -v dy="$dy" -v sx=$sx -v sy=$sy -v h=$((w / 2)) \
        'BEGIN { printf "circle %.1f,%.1f %.1f,%.1f", c + sx * dx, c + sy * dy, c + sx * dx + h, c + sy * dy }')")
    done
  done
  convert "$tmp/ring.png" "$tmp/wedge.png" -compose Multiply -composite -fill white "${caps[@]}" "$out"
}

wave 160 26 36 "$tmp/wave1.png"
wave 214 22 31 "$tmp/wave2.png"

# The mark: an "O" ring around a centre dot, with a broadcast wave on each side.
convert "$tmp/badge.png" \
  -fill none -stroke white -strokewidth 30 -draw "circle $c,$c $c,176" \
  -fill white -stroke none -draw "circle $c,$c $c,226" \
  \( -size ${size}x${size} xc:'rgba(255,255,255,0.92)' "$tmp/wave1.png" -alpha off -compose CopyOpacity -composite \) \
  -compose Over -composite \
  \( -size ${size}x${size} xc:'rgba(255,255,255,0.6)' "$tmp/wave2.png" -alpha off -compose CopyOpacity -composite \) \
  -compose Over -composite \
  "$tmp/mark.png"

convert "$tmp/mark.png" -resize 256x256 -depth 8 -strip orv.png
convert "$tmp/mark.png" -depth 8 -define icon:auto-resize=256,64,48,32,24,16 orv_icon.ico
