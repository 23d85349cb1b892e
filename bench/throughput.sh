#!/usr/bin/env bash
# Batch throughput under full load: `vantorel-cli run` on several series at the default settings
# (concurrency 2, balanced, hw_accel auto) against the bare transcode commands of the same
# episodes run `concurrency` at a time, side by side in one run with alternating order. When
# HandBrakeCLI is installed, the same episodes through it one after another, at the closest
# settings (x264 veryfast, RF 23, 1080×1920 with the picture fitted and padded, AAC 128 kbit/s).
#   bench/throughput.sh [rounds] [series]      e.g. bench/throughput.sh 3 2; bench/throughput.sh 3 4
# Each series is three 20-second 1280×720 episodes. Needs a built tree (./dev.sh build).
# HW_ACCEL=cpu runs vantorel with that hw_accel instead of the default; NO_HANDBRAKE=1 skips the
# HandBrakeCLI runs.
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
  "$cli" --data-dir "$data" settings set output_dir="$work/out" hw_accel="${HW_ACCEL:-auto}" > /dev/null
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
    # 1280×720 fitted into 1080 wide is 1080×608, then padded to 1080×1920 as the pipeline does.
    HandBrakeCLI -i "$f" -o "$work/hb/$n.mp4" -e x264 --encoder-preset veryfast -q 23 \
      -w 1080 -l 608 --pad width=1080:height=1920 --crop-mode none -E av_aac -B 128 > /dev/null 2>&1 < /dev/null
  done
}

# Processor time of this shell's finished children (and theirs): user + system, in seconds. The
# builtin must run in this shell (a command substitution would ask a fresh subshell).
cpu_of_times() { tail -1 "$1" | tr -d 's' | awk '{ split($1, u, "m"); split($2, k, "m"); print u[1] * 60 + u[2] + k[1] * 60 + k[2] }'; }
# "wall cpu" of a command: the wall time drifts with this machine's speed between runs; the
# processor time shows the work done beside the encodes.
seconds() {
  local t0 t1 c0 c1
  times > "$work/times0"; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); times > "$work/times1"
  c0=$(cpu_of_times "$work/times0"); c1=$(cpu_of_times "$work/times1")
  awk -v a="$t0" -v b="$t1" -v c="$c0" -v d="$c1" 'BEGIN { print b - a, d - c }'
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

have_hb=0
[ -z "${NO_HANDBRAKE:-}" ] && command -v HandBrakeCLI > /dev/null && have_hb=1
ratios=() cpu_ratios=() hb_ratios=()
for r in $(seq 1 "$rounds"); do
  h=""
  if (( r % 2 )); then
    b=$(seconds bare); v=$(seconds vantorel)
    (( have_hb )) && h=$(seconds handbrake)
  else
    (( have_hb )) && h=$(seconds handbrake)
    v=$(seconds vantorel); b=$(seconds bare)
  fi
  read -r bw bc <<< "$b"
  read -r vw vc <<< "$v"
  ratio=$(awk -v v="$vw" -v b="$bw" 'BEGIN { print v / b }')
  cpu_ratio=$(awk -v v="$vc" -v b="$bc" 'BEGIN { print v / b }')
  ratios+=("$ratio")
  cpu_ratios+=("$cpu_ratio")
  line=$(printf 'round %d: bare %.2f s (cpu %.1f s), vantorel %.2f s (cpu %.1f s), ratio %.3f (cpu %.3f)' \
    "$r" "$bw" "$bc" "$vw" "$vc" "$ratio" "$cpu_ratio")
  if [ -n "$h" ]; then
    read -r hw _ <<< "$h"
    hr=$(awk -v v="$vw" -v h="$hw" 'BEGIN { print v / h }')
    hb_ratios+=("$hr")
    line+=$(printf ', HandBrakeCLI %.2f s (vantorel/HandBrakeCLI %.3f)' "$hw" "$hr")
  fi
  echo "$line"
done
printf '%d series × 3 episodes, %d rounds: median vantorel/bare %.3f (cpu %.3f)' "$series" "$rounds" \
  "$(printf '%s\n' "${ratios[@]}" | median)" "$(printf '%s\n' "${cpu_ratios[@]}" | median)"
(( have_hb )) && printf ', median vantorel/HandBrakeCLI %.3f' "$(printf '%s\n' "${hb_ratios[@]}" | median)"
echo
