#!/usr/bin/env bash
# One series as fast as the machine allows: `vantorel-cli process` of one series of eight
# 20-second 1280×720 episodes (→ 1080×1920, defaults) and `vantorel-cli run` of two such series,
# at the defaults and under perf_mode=turbo, side by side in one run with alternating order
# against the bare transcode commands filling the machine (xargs -P with each thread split) and,
# when it is installed, HandBrakeCLI one episode after another at its closest settings. Also the
# delivery check on against off.
#   bench/lanes.sh [rounds] [episodes]        e.g. bench/lanes.sh 3 8
# CLI=path runs another build of vantorel-cli; OLD=path adds that build's `process` (today's
# time, to compare with an earlier build); NO_HANDBRAKE=1 skips HandBrakeCLI (install it for the
# benchmark only: sudo apt-get install handbrake-cli). PIN=0,1 runs everything on those processors
# (a small machine on a large one, with taskset). ONLY=regex keeps the runs whose names match
# (more rounds of fewer runs: ONLY='one series|5 at a time|two at a time|HandBrake').
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="${CLI:-$root/build/cli/vantorel-cli}"
rounds="${1:-3}"
episodes="${2:-8}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/pipeline.sh" --make-series "$work/src/剧1" "$episodes"
"$root/bench/pipeline.sh" --make-series "$work/src/剧2" "$episodes"
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
procs=$("${pin[@]}" nproc)

export VF="scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2"

# The transcode command of every episode of one series, $1 at a time with $2 threads each.
bare() { # $1: at once, $2: threads
  rm -rf "$work/bare" && mkdir -p "$work/bare"
  OUT="$work/bare" THREADS="$2" find "$work/src/剧1" -name '*.mp4' -print0 | sort -z |
    OUT="$work/bare" THREADS="$2" "${pin[@]}" xargs -0 -P "$1" -I{} bash -c '
      ffmpeg -y -i "$1" -vf "$VF" -c:v libx264 -preset veryfast -crf 23 -threads "$THREADS" \
        -c:a aac -b:a 128k -movflags +faststart -nostats -loglevel error "$OUT/$(basename "$1")" \
        < /dev/null > /dev/null 2>&1' _ {}
}
bare_machine_full() { bare "$1" "$2"; }

handbrake() {
  rm -rf "$work/hb" && mkdir -p "$work/hb"
  for f in "$work/src/剧1"/*.mp4; do
    "${pin[@]}" HandBrakeCLI -i "$f" -o "$work/hb/$(basename "$f")" -e x264 --encoder-preset veryfast -q 23 \
      --maxWidth 1080 --maxHeight 1920 --pad 'width=1080:height=1920:color=black' -E av_aac -B 128 > /dev/null 2>&1 < /dev/null
  done
}

vantorel() { # $1: program, $2: series (1 or 2), then settings
  local program="$1" series="$2" data="$work/data-$RANDOM"
  shift 2
  "$program" --data-dir "$data" settings set hw_accel=cpu "$@" > /dev/null
  local ids=()
  for s in $(seq 1 "$series"); do
    "$program" --data-dir "$data" project create --name "剧$s" --source "$work/src/剧$s" > /dev/null
    ids+=("$s")
  done
  if [ "$series" = 1 ]; then
    "${pin[@]}" "$program" --data-dir "$data" process 1 > /dev/null 2>&1
  else
    "${pin[@]}" "$program" --data-dir "$data" run "${ids[@]}" > /dev/null 2>&1
  fi
  rm -rf "$data"
}

seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'; }

declare -A times
runs=(
  "one series, defaults|vantorel $cli 1"
  "one series, turbo|vantorel $cli 1 perf_mode=turbo"
  "one series, check off|vantorel $cli 1 qc_enabled=0"
  "two series, defaults|vantorel $cli 2"
  "two series, turbo|vantorel $cli 2 perf_mode=turbo"
)
[ -n "${OLD:-}" ] && runs+=("one series, earlier build|vantorel $OLD 1" "two series, earlier build|vantorel $OLD 2")
threads_balanced=$(( procs / 4 )); (( threads_balanced < 1 )) && threads_balanced=1
runs+=("bare, two at a time × $threads_balanced threads|bare 2 $threads_balanced")
for split in 1 2 3 4; do
  (( split > procs )) && continue
  at_once=$(( procs / split )); (( at_once > episodes )) && at_once=$episodes; (( at_once < 1 )) && at_once=1
  runs+=("bare, machine full: $at_once at a time × $split threads|bare_machine_full $at_once $split")
done
if [ -z "${NO_HANDBRAKE:-}" ] && command -v HandBrakeCLI > /dev/null; then
  runs+=("HandBrakeCLI, one after another|handbrake")
fi

if [ -n "${ONLY:-}" ]; then
  kept=()
  for entry in "${runs[@]}"; do [[ "${entry%%|*}" =~ $ONLY ]] && kept+=("$entry"); done
  runs=("${kept[@]}")
fi

echo "machine: $procs logical processors${PIN:+ (pinned to $PIN)}; $episodes episodes of 20 s per series; $rounds rounds"
for round in $(seq 1 "$rounds"); do
  order=("${runs[@]}")
  # Alternating order: every other round runs the list backwards.
  if (( round % 2 == 0 )); then
    for (( i = ${#runs[@]} - 1, j = 0; i >= 0; i--, j++ )); do order[j]="${runs[i]}"; done
  fi
  for entry in "${order[@]}"; do
    name="${entry%%|*}"
    t=$(seconds ${entry#*|})
    times["$name"]+="$t "
    printf '  round %d  %-48s %7.2f s\n' "$round" "$name" "$t"
  done
done
echo "medians:"
for entry in "${runs[@]}"; do
  name="${entry%%|*}"
  printf '  %-48s %7.2f s\n' "$name" "$(tr ' ' '\n' <<< "${times[$name]}" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
done
