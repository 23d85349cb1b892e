#!/usr/bin/env bash
# Renders every program icon from native/resources/icons/vantorel.svg: the PNG sizes of the
# desktop icon theme and the window icon native/resources/app.ico. The results are checked in,
# so building needs neither tool; run this after changing the SVG.
#   needs: rsvg-convert (librsvg2-bin), icotool (icoutils)
set -euo pipefail
cd "$(dirname "$0")/.."

icons=native/resources/icons
sizes=(16 24 32 48 64 128 256 512)
ico_sizes=(16 24 32 48 64 128 256)

for size in "${sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" --output "$icons/vantorel-$size.png" "$icons/vantorel.svg"
done

raw=()
for size in "${ico_sizes[@]}"; do
  raw+=(--raw="$icons/vantorel-$size.png")
done
icotool --create --output native/resources/app.ico "${raw[@]}"
