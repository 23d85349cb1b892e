#!/usr/bin/env bash
# Batch throughput under full load: `vantorel-cli run` on several series at the default settings
# (concurrency 2, balanced, hw_accel auto) against the bare transcode commands of the same
# episodes run `concurrency` at a time, side by side in one run with alternating order. When
# HandBrakeCLI is installed, the same episodes through it one after another, at the closest
# settings (x264 veryfast, RF 23, 1080×1920 with the picture fitted and padded, AAC 128 kbit/s).
#   bench/throughput.sh [rounds] [series]      e.g. bench/throughput.sh 3 2; bench/throughput.sh 3 4
# Each series is three 20-second 1280×720 episodes. Needs a built tree (./dev.sh build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="$root/build/cli/vantorel-cli"
rounds="${1:-3}"
series="${2:-2}"
concurrency=2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for s in $(seq 1 "$series"); do
  "$root/bench/pipeline.sh" --make-series "$work/src/剧$s" 3
done
mapfile -t episodes < <(find "$work/src" -name '*.mp4' | sort)

export VF="scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2"
THREADS=$(( $(nproc) / 4 )); (( THREADS < 1 )) && THREADS=1
export THREADS OUT="$work/bare"

# The pipeline's transcode command, `concurrency` at a time.
bare() {
  rm -rf "$OUT" && mkdir -p "$OUT"
  printf '%s\0' "${episodes[@]}" | xargs -0 -P "$concurrency" -I{} bash -c '
    f="$1"; d="$OUT/$(basename "$(dirname "$f")")"; mkdir -p "$d"
    ffmpeg -y -i "$f" -vf "$VF" -c:v libx264 -preset veryfast -crf 23 -threads "$THREADS" \
      -c:a aac -b:a 128k -progress pipe:1 -nostats "$d/$(basename "$f")" > /dev/null 2>&1 < /dev/null' _ {}
}

vantorel() {
  local data="$work/data"
  rm -rf "$data" "$work/out"
  "$cli" --data-dir "$data" settings set output_dir="$work/out" > /dev/null
  for s in $(seq 1 "$series"); do
    "$cli" --data-dir "$data" project create --name "剧$s" --source "$work/src/剧$s" > /dev/null
  done
  "$cli" --data-dir "$data" run > /dev/null 2>&1
}

handbrake() {
  rm -rf "$work/hb" && mkdir -p "$work/hb"
  local n=0
  for f in "${episodes[@]}"; do
    n=$((n + 1))
    HandBrakeCLI -i "$f" -o "$work/hb/$n.mp4" -e x264 --encoder-preset veryfast -q 23 \
      -w 1080 -l 1920 --keep-display-aspect --pad fill --crop-mode none -E av_aac -B 128 > /dev/null 2>&1 < /dev/null
  done
}

seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

have_hb=0
command -v HandBrakeCLI > /dev/null && have_hb=1
ratios=() hb_ratios=()
for r in $(seq 1 "$rounds"); do
  h=""
  if (( r % 2 )); then
    b=$(seconds bare); v=$(seconds vantorel)
    (( have_hb )) && h=$(seconds handbrake)
  else
    (( have_hb )) && h=$(seconds handbrake)
    v=$(seconds vantorel); b=$(seconds bare)
  fi
  ratio=$(awk -v v="$v" -v b="$b" 'BEGIN { print v / b }')
  ratios+=("$ratio")
  line=$(printf 'round %d: bare %.2f s, vantorel %.2f s, ratio %.3f' "$r" "$b" "$v" "$ratio")
  if [ -n "$h" ]; then
    hr=$(awk -v v="$v" -v h="$h" 'BEGIN { print v / h }')
    hb_ratios+=("$hr")
    line+=$(printf ', HandBrakeCLI %.2f s (vantorel/HandBrakeCLI %.3f)' "$h" "$hr")
  fi
  echo "$line"
done
printf '%d series × 3 episodes, %d rounds: median vantorel/bare %.3f' "$series" "$rounds" \
  "$(printf '%s\n' "${ratios[@]}" | median)"
(( have_hb )) && printf ', median vantorel/HandBrakeCLI %.3f' "$(printf '%s\n' "${hb_ratios[@]}" | median)"
echo
