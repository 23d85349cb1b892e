#!/usr/bin/env bash
# Processing overhead: `vantorel-cli process` on a generated series against the bare transcode
# commands of the same episodes run one after another, side by side in one run.
#   bench/pipeline.sh [rounds] [hw_accel...]      e.g. bench/pipeline.sh 3 cpu auto
#   bench/pipeline.sh --make-series DIR [N]       only write the series (N episodes) into DIR
# Needs a built tree (./dev.sh build). Prints per-round times and the median ratio per mode.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="$root/build/cli/vantorel-cli"

# Six 20 s episodes at 1280×720, H.264/AAC, every other one with a soft subtitle track, in MP4
# (SERIES_EXT=mkv: in Matroska, the subtitles as SRT).
make_series() { # $1: folder, $2: how many episodes (6)
  mkdir -p "$1"
  local srt ext="${SERIES_EXT:-mp4}"
  srt="$(mktemp --suffix=.srt)"
  printf '1\n00:00:01,000 --> 00:00:04,000\n第一句台词\n\n2\n00:00:10,000 --> 00:00:12,000\n第二句\n' > "$srt"
  for i in $(seq 1 "${2:-6}"); do
    local sub=()
    if (( i % 2 == 0 )); then
      sub=(-i "$srt" -map 0:v -map 1:a -map 2:s -c:s mov_text)
      [ "$ext" = mkv ] && sub=(-i "$srt" -map 0:v -map 1:a -map 2:s -c:s srt)
    fi
    ffmpeg -v error -y -f lavfi -i "testsrc2=duration=20:size=1280x720:rate=25" \
      -f lavfi -i "sine=frequency=300:duration=20" "${sub[@]}" \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -t 20 "$1/第${i}集.$ext"
  done
  rm -f "$srt"
}
if [ "${1:-}" = "--make-series" ]; then
  make_series "$2" "${3:-6}"
  exit 0
fi

rounds="${1:-3}"
shift || true
modes=("${@:-cpu}")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
make_series "$work/src"

vf="scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2"
threads=$(( $(nproc) / 4 )); (( threads < 1 )) && threads=1

bare() {
  rm -rf "$work/bare" && mkdir -p "$work/bare"
  for f in "$work"/src/*.mp4; do
    ffmpeg -y -i "$f" -vf "$vf" -c:v libx264 -preset veryfast -crf 23 -threads "$threads" \
      -c:a aac -b:a 128k -progress pipe:1 -nostats "$work/bare/$(basename "$f")" > /dev/null 2>&1 < /dev/null
  done
}

vantorel() { # $1: hw_accel
  local data="$work/data"
  rm -rf "$data"
  "$cli" --data-dir "$data" settings set hw_accel="$1" > /dev/null
  "$cli" --data-dir "$data" project create --name 基准 --source "$work/src" > /dev/null
  "$cli" --data-dir "$data" process 1 > /dev/null 2>&1
}

seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'; }

for mode in "${modes[@]}"; do
  ratios=()
  for r in $(seq 1 "$rounds"); do
    if (( r % 2 )); then b=$(seconds bare); v=$(seconds vantorel "$mode")
    else v=$(seconds vantorel "$mode"); b=$(seconds bare); fi
    ratio=$(awk -v v="$v" -v b="$b" 'BEGIN { print v / b }')
    ratios+=("$ratio")
    printf '%s round %d: bare %.2f s, vantorel %.2f s, ratio %.3f\n' "$mode" "$r" "$b" "$v" "$ratio"
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}')
  printf '%s median ratio: %.3f\n' "$mode" "$median"
done
