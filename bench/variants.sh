#!/usr/bin/env bash
# Deliveries under profiles: what one decode for the master and a 720p profile costs against the
# same two files made by two separate runs, and the batch throughput with and without the profile.
#   bench/variants.sh [rounds] [series]          e.g. bench/variants.sh 3 2
# Each series is three 20-second episodes, a soft subtitle track on every other: by default
# portrait 1080×1920 at 8 Mbit/s, as mini-drama masters arrive (SOURCE=1280x720 makes the
# 1280×720 testsrc2 series of bench/pipeline.sh instead, whose decode costs a fifth). The master
# delivery is the default 1080×1920; the profile "720p" is 720×1280, at most 30 fps and
# 2000 kbit/s, at the master's constant quality, so that a separate run with those as its settings
# makes the same file. Processor time is user + system of `vantorel-cli process` and everything it
# waited for (/usr/bin/time); rounds alternate their order. HW_ACCEL (default cpu) sets hw_accel;
# SETTINGS="key=value ..." sets more (e.g. SETTINGS="qc_enabled=0").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="${CLI:-$root/build/cli/vantorel-cli}"
rounds="${1:-3}"
series="${2:-2}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Three portrait episodes at 8 Mbit/s with a little moving noise, so that the decode costs what a
# real master's does.
make_portrait() { # $1: folder
  mkdir -p "$1"
  local srt="$work/cues.srt"
  printf '1\n00:00:01,000 --> 00:00:04,000\n第一句台词\n\n2\n00:00:10,000 --> 00:00:12,000\n第二句\n' > "$srt"
  for i in 1 2 3; do
    local sub=()
    (( i % 2 == 0 )) && sub=(-i "$srt" -map 0:v -map 1:a -map 2:s -c:s mov_text)
    ffmpeg -v error -y -f lavfi -i "testsrc2=duration=20:size=1080x1920:rate=25,noise=alls=8:allf=t" \
      -f lavfi -i "sine=frequency=300:duration=20" "${sub[@]}" -c:v libx264 -preset veryfast \
      -b:v 8M -maxrate 8M -bufsize 16M -pix_fmt yuv420p -c:a aac -t 20 "$1/第${i}集.mp4"
  done
}
for s in $(seq 1 "$series"); do
  if [ "${SOURCE:-}" = 1280x720 ]; then
    "$root/bench/pipeline.sh" --make-series "$work/src/剧$s" 3
  else
    make_portrait "$work/src/剧$s"
  fi
done
read -r -a extra <<< "${SETTINGS:-}"

# A fresh data directory: $1 its folder, then settings.
store() {
  local dir="$1"; shift
  rm -rf "$dir"
  "$cli" --data-dir "$dir" settings set "hw_accel=${HW_ACCEL:-cpu}" auto_check_update=0 \
    "output_dir=$dir/out" "${extra[@]}" "$@" > /dev/null
  "$cli" --data-dir "$dir" profile add --name 720p --size 720x1280 --fps 30 --bitrate 2000k > /dev/null
}
# Processor seconds of one `process` of series 1 in the data directory $1 (the profile when $2 is set).
process_cpu() {
  local dir="$1" profile="${2:-}" args=()
  [ -n "$profile" ] && args=(--profile "$profile")
  "$cli" --data-dir "$dir" project create --name 剧 --source "$work/src/剧1" "${args[@]}" > /dev/null
  /usr/bin/time -f "%U %S" -o "$work/time" "$cli" --data-dir "$dir" process 1 > /dev/null 2>&1
  awk '{ printf "%.2f", $1 + $2 }' "$work/time"
}
one_decode() {
  store "$work/one"
  process_cpu "$work/one" 720p
}
separate() {
  store "$work/a"
  store "$work/b" output_spec=720x1280 fps_limit=30 bitrate=2000k
  local a b
  a=$(process_cpu "$work/a")
  b=$(process_cpu "$work/b")
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a + b }'
}
# Wall seconds of `run` over every series, each with the profile when $1 is set.
batch_wall() {
  local dir="$work/batch" ids=()
  store "$dir"
  for s in $(seq 1 "$series"); do
    local args=()
    [ -n "${1:-}" ] && args=(--profile 720p)
    ids+=("$("$cli" --data-dir "$dir" --json project create --name "剧$s" --source "$work/src/剧$s" "${args[@]}" \
      | sed 's/[^0-9]//g')")
  done
  local start end
  start=$(date +%s.%N)
  "$cli" --data-dir "$dir" run "${ids[@]}" > /dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }'
}

echo "round  one decode (cpu s)  two runs (cpu s)  ratio  batch without (s)  batch with (s)  with/without"
ratios=()
for r in $(seq 1 "$rounds"); do
  if (( r % 2 )); then
    one=$(one_decode); two=$(separate)
    without=$(batch_wall); with=$(batch_wall 720p)
  else
    two=$(separate); one=$(one_decode)
    with=$(batch_wall 720p); without=$(batch_wall)
  fi
  ratio=$(awk -v a="$one" -v b="$two" 'BEGIN { printf "%.3f", a / b }')
  batch=$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.3f", a / b }')
  ratios+=("$ratio")
  printf '%5d  %18s  %16s  %5s  %16s  %14s  %12s\n' "$r" "$one" "$two" "$ratio" "$without" "$with" "$batch"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "median ratio %s (goal: at most 0.9)\n", v[int((NR + 1) / 2)] }'
