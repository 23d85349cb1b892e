#!/usr/bin/env bash
# Batch throughput under full load: `vantorel-cli run` on several series at the default settings
# (concurrency 2, balanced, hw_accel auto) against the bare transcode commands of the same
# episodes run `concurrency` at a time, and against bare commands making the same deliverables
# (transcodes, subtitle tracks, covers), side by side in one run with alternating order. When
# HandBrakeCLI is installed, the same episodes through it one after another, at the closest
# settings (x264 veryfast, RF 23, 1080×1920 with the picture fitted and padded, AAC 128 kbit/s).
#   bench/throughput.sh [rounds] [series]      e.g. bench/throughput.sh 3 2; bench/throughput.sh 3 4
# Each series is three 20-second 1280×720 episodes; a project's episodes run one after another,
# so it takes two series or more to keep both workers busy. Needs a built tree (./dev.sh build).
# HW_ACCEL=cpu runs vantorel with that hw_accel instead of the default; NO_HANDBRAKE=1 skips the
# HandBrakeCLI runs; SETTINGS="key=value ..." sets more of vantorel's settings (e.g.
# SETTINGS="cover_enabled=0 subtitle_mode=none" leaves out the work beside the transcodes).
# CLI=path runs another build of vantorel-cli (to compare two builds on one machine).
# ACCOUNT=1 also counts, per round, the processor time of every FFmpeg and FFprobe run by kind
# (through wrappers put first on PATH, which cost a little themselves) and the processor time of
# vantorel-cli's own process.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="${CLI:-$root/build/cli/vantorel-cli}"
rounds="${1:-3}"
series="${2:-2}"
concurrency=2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for s in $(seq 1 "$series"); do
  "$root/bench/pipeline.sh" --make-series "$work/src/剧$s" 3
done
ext="${SERIES_EXT:-mp4}" # SERIES_EXT=mkv: the series in Matroska (see pipeline.sh)
mapfile -t episodes < <(find "$work/src" -name "*.$ext" | sort)

export VF="scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2"
THREADS=$(( $(nproc) / 4 )); (( THREADS < 1 )) && THREADS=1
export THREADS OUT="$work/bare"

# Accounting: each tool run appends "user system tool arguments" to $ACCT_LOG.
account="${ACCOUNT:-}"
if [ -n "$account" ]; then
  mkdir -p "$work/bin"
  for tool in ffmpeg ffprobe; do
    real="$(command -v "$tool")"
    printf '#!/bin/sh\nexec /usr/bin/time -a -o "$ACCT_LOG" -f "%%U %%S %s %%C" "%s" "$@"\n' "$tool" "$real" > "$work/bin/$tool"
    chmod +x "$work/bin/$tool"
  done
  export PATH="$work/bin:$PATH" ACCT_LOG=/dev/null
fi
# What one round's log says, by kind of run, as a share of the transcodes' processor time.
account_report() { # $1: log, $2: the CLI's own processor time (or empty)
  awk -v own="$2" '
    $1 !~ /^[0-9.]+$/ { next }  # skips the "Command exited with non-zero status" lines of time(1)
    { t = $1 + $2
      if ($0 ~ /-progress/) k = "transcodes"
      else if ($0 ~ /-f lavfi/) k = "hardware encoder test encodes"
      else if ($0 ~ /-encoders/) k = "encoder listing"
      else if ($3 == "ffprobe") k = "probes"
      else if ($0 ~ /\.jpg/) k = "cover"
      else if ($0 ~ /\.srt/) k = "subtitle extraction"
      else k = "other"
      sum[k] += t; n[k]++ }
    END {
      base = sum["transcodes"]
      printf "    transcodes: %d runs, %.1f s\n", n["transcodes"], base
      for (k in sum) if (k != "transcodes") printf "    %s: %d runs, %.2f s (%.1f %%)\n", k, n[k], sum[k], 100 * sum[k] / base
      if (own != "") printf "    vantorel-cli itself: %.2f s (%.1f %%)\n", own, 100 * own / base
    }' "$1"
}

# The pipeline's transcode command, `concurrency` at a time.
bare() {
  rm -rf "$OUT" && mkdir -p "$OUT"
  printf '%s\0' "${episodes[@]}" | xargs -0 -P "$concurrency" -I{} bash -c '
    f="$1"; d="$OUT/$(basename "$(dirname "$f")")"; mkdir -p "$d"
    ffmpeg -y -i "$f" -vf "$VF" -c:v libx264 -preset veryfast -crf 23 -threads "$THREADS" \
      -c:a aac -b:a 128k -movflags +faststart -progress pipe:1 -nostats "$d/$(basename "$f")" \
      > /dev/null 2>&1 < /dev/null' _ {}
}

# The same deliverables as the pipeline makes, by bare commands `concurrency` at a time: every
# transcode, each subtitle track to SRT (the even episodes carry one, see pipeline.sh), and one
# cover per series from its first episode.
deliverables() {
  rm -rf "$OUT" && mkdir -p "$OUT"
  local jobs="$work/jobs" f d stem n
  : > "$jobs"
  for f in "${episodes[@]}"; do
    d="$OUT/$(basename "$(dirname "$f")")"; mkdir -p "$d"
    stem="$(basename "$f" ".$ext")"
    printf 'ffmpeg -y -i %q -vf "$VF" -c:v libx264 -preset veryfast -crf 23 -threads "$THREADS" -c:a aac -b:a 128k -movflags +faststart -progress pipe:1 -nostats %q\0' \
      "$f" "$d/$stem.mp4" >> "$jobs"
    n="${stem#第}"; n="${n%集}"
    (( n % 2 == 0 )) && printf 'ffmpeg -y -i %q -map 0:s:0 %q\0' "$f" "$d/$stem.srt" >> "$jobs"
    [ "$n" = 1 ] && printf 'ffmpeg -y -i %q -frames:v 1 -q:v 2 %q\0' "$f" "$d/cover.jpg" >> "$jobs"
  done
  xargs -0 -n 1 -P "$concurrency" bash -c 'eval "$1" > /dev/null 2>&1 < /dev/null' _ < "$jobs"
}

vantorel() {
  local data="$work/data"
  rm -rf "$data" "$work/out"
  "$cli" --data-dir "$data" settings set output_dir="$work/out" hw_accel="${HW_ACCEL:-auto}" \
    ${SETTINGS:-} > /dev/null # split into key=value words on purpose
  for s in $(seq 1 "$series"); do
    "$cli" --data-dir "$data" project create --name "剧$s" --source "$work/src/剧$s" > /dev/null
  done
  if [ -z "$account" ]; then
    "$cli" --data-dir "$data" run > /dev/null 2>&1
    return
  fi
  # The CLI's own processor time (its threads, not its children), read from /proc until it ends.
  "$cli" --data-dir "$data" run > /dev/null 2>&1 &
  local pid=$! ticks=0 now
  # An ended child stays as a zombie until it is waited for; its state letter is then Z.
  while now=$(awk '$3 != "Z" { print $14 + $15 }' "/proc/$pid/stat" 2> /dev/null) && [ -n "$now" ]; do
    ticks=$now
    sleep 0.2
  done
  wait "$pid"
  echo "$ticks" > "$work/cli_ticks"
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
ratios=() cpu_ratios=() hb_ratios=() full_ratios=()
for r in $(seq 1 "$rounds"); do
  h=""
  if (( r % 2 )); then
    ACCT_LOG=$work/log.bare b=$(seconds bare); ACCT_LOG=/dev/null f=$(seconds deliverables)
    ACCT_LOG=$work/log.vantorel v=$(seconds vantorel)
    (( have_hb )) && h=$(seconds handbrake)
  else
    (( have_hb )) && h=$(seconds handbrake)
    ACCT_LOG=$work/log.vantorel v=$(seconds vantorel); ACCT_LOG=/dev/null f=$(seconds deliverables)
    ACCT_LOG=$work/log.bare b=$(seconds bare)
  fi
  read -r bw bc <<< "$b"
  read -r fw fc <<< "$f"
  read -r vw vc <<< "$v"
  ratio=$(awk -v v="$vw" -v b="$bw" 'BEGIN { print v / b }')
  cpu_ratio=$(awk -v v="$vc" -v b="$bc" 'BEGIN { print v / b }')
  full_ratio=$(awk -v v="$vw" -v b="$fw" 'BEGIN { print v / b }')
  ratios+=("$ratio")
  cpu_ratios+=("$cpu_ratio")
  full_ratios+=("$full_ratio")
  line=$(printf 'round %d: bare %.2f s (cpu %.1f s), bare deliverables %.2f s (cpu %.1f s), vantorel %.2f s (cpu %.1f s), ratio %.3f (cpu %.3f), to deliverables %.3f' \
    "$r" "$bw" "$bc" "$fw" "$fc" "$vw" "$vc" "$ratio" "$cpu_ratio" "$full_ratio")
  if [ -n "$h" ]; then
    read -r hw _ <<< "$h"
    hr=$(awk -v v="$vw" -v h="$hw" 'BEGIN { print v / h }')
    hb_ratios+=("$hr")
    line+=$(printf ', HandBrakeCLI %.2f s (vantorel/HandBrakeCLI %.3f)' "$hw" "$hr")
  fi
  echo "$line"
  if [ -n "$account" ]; then
    echo "  bare:"
    account_report "$work/log.bare" ""
    echo "  vantorel:"
    account_report "$work/log.vantorel" "$(awk -v hz="$(getconf CLK_TCK)" '{ print $1 / hz }' "$work/cli_ticks")"
    rm -f "$work/log.bare" "$work/log.vantorel"
  fi
done
printf '%d series × 3 episodes, %d rounds: median vantorel/bare %.3f (cpu %.3f), vantorel/bare deliverables %.3f' \
  "$series" "$rounds" "$(printf '%s\n' "${ratios[@]}" | median)" "$(printf '%s\n' "${cpu_ratios[@]}" | median)" \
  "$(printf '%s\n' "${full_ratios[@]}" | median)"
(( have_hb )) && printf ', median vantorel/HandBrakeCLI %.3f' "$(printf '%s\n' "${hb_ratios[@]}" | median)"
echo
