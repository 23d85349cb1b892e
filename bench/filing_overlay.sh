#!/usr/bin/env bash
# Cost of the filing number overlay: the same series processed by `vantorel-cli process` into
# the default 1080×1920 delivery, once by a project without a filing number and once by one with
# it (default five seconds on screen), alternating per round. Compares the CPU time of the runs
# (the CLI and its FFmpeg children), which other load on the machine disturbs less than wall time.
#   bench/filing_overlay.sh [rounds] [episodes] [seconds]      e.g. bench/filing_overlay.sh 3 3 20
# Needs a built tree (./dev.sh build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="$root/build/cli/vantorel-cli"
rounds="${1:-3}"
episodes="${2:-3}"
seconds="${3:-20}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/series"
for i in $(seq 1 "$episodes"); do
  ffmpeg -v error -y -f lavfi -i "testsrc2=duration=$seconds:size=1280x720:rate=25" \
    -f lavfi -i "sine=frequency=300:duration=$seconds" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/series/第${i}集.mp4"
done

cpu_of_run() { # $1: data dir, $2: project name, $3: filing number (may be empty)
  "$cli" --data-dir "$1" settings set hw_accel=cpu cover_enabled=0 subtitle_mode=none qc_enabled=0 > /dev/null
  local id
  id="$("$cli" --data-dir "$1" --json project create --name "$2" --source "$work/series" \
    --filing-no "$3" | sed 's/[^0-9]//g')"
  /usr/bin/time -f "%U %S" -o "$work/time" "$cli" --data-dir "$1" process "$id" > /dev/null 2>&1
  awk '{printf "%.2f\n", $1 + $2}' "$work/time"
}

plain=()
marked=()
for r in $(seq 1 "$rounds"); do
  plain+=("$(cpu_of_run "$work/plain$r" "无备案$r" "")")
  marked+=("$(cpu_of_run "$work/marked$r" "有备案$r" "（2025）某微短剧备字第 001 号")")
  echo "round $r: without ${plain[-1]} s CPU, with ${marked[-1]} s CPU"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
p="$(median "${plain[@]}")"
m="$(median "${marked[@]}")"
awk -v p="$p" -v m="$m" 'BEGIN {printf "median CPU: without %.2f s, with %.2f s, overlay cost %+.2f %%\n", p, m, (m - p) / p * 100}'
