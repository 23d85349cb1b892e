#!/usr/bin/env bash
# The delivery check's processor time against the transcodes': the benchmark series (20-second
# 1280×720 episodes, see pipeline.sh) transcoded with the workbench's default command (1080×1920,
# x264 veryfast, CRF 23, AAC 128 kbit/s), once as it is and once with the check's analysis
# branches in its filter graph exactly as app/pipeline/transcode_filters.cpp adds them; then what
# the check does with the delivered file: its SHA-256 (counted with sha256sum; the stream facts
# are read through libavformat in process, about 10 ms a file: see bench_probe). For comparison, the separate
# analysis pass over the delivered file (what `vantorel-cli qc` runs).
#   bench/qc_cost.sh [episodes] [rounds]
# Prints user+system seconds per run and the check's share of the transcodes'.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-3}"
rounds="${2:-2}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/pipeline.sh" --make-series "$work/src" "$n"
mkdir -p "$work/out"
vf="scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2"
threads=$(( $(nproc) / 4 )); (( threads < 1 )) && threads=1
picture="fps=10,scale=w='min(iw,180)':h=-2:flags=neighbor,blackdetect=d=1,freezedetect=d=1"
sound="ebur128=peak=true:framelog=verbose,silencedetect=d=1"
branches="[0:v]$vf,split[vout][vqc];[vqc]$picture,nullsink;[0:a]asplit[aout][aqc];[aqc]$sound,anullsink"
pass="[0:v:0]$picture[v];[0:a:0]$sound[a]"
encode=(-c:v libx264 -preset veryfast -crf 23 -threads "$threads" -c:a aac -b:a 128k -movflags +faststart)
cpu() { /usr/bin/time -f "%U %S" -o "$work/t" "$@" > /dev/null 2>&1; awk '{print $1 + $2}' "$work/t"; }
add() { awk -v x="$1" -v y="$2" 'BEGIN{print x + y}'; }
plain_t=0; branched_t=0; after_t=0; pass_t=0
: > "$work/plain"; : > "$work/branched"
for round in $(seq "$rounds"); do
  for f in "$work"/src/*.mp4; do
    o="$work/out/$(basename "$f")"
    # Alternating which goes first, so that neither always meets the machine in the same state.
    if (( round % 2 )); then
      t=$(cpu ffmpeg -y -i "$f" -vf "$vf" "${encode[@]}" "$o")
      b=$(cpu ffmpeg -y -i "$f" -filter_complex "$branches" -map "[vout]" -map "[aout]" "${encode[@]}" "$o")
    else
      b=$(cpu ffmpeg -y -i "$f" -filter_complex "$branches" -map "[vout]" -map "[aout]" "${encode[@]}" "$o")
      t=$(cpu ffmpeg -y -i "$f" -vf "$vf" "${encode[@]}" "$o")
    fi
    s=$(cpu sha256sum "$o")
    a=$(cpu ffmpeg -hide_banner -nostats -v info -i "$o" -filter_complex "$pass" -map "[v]" -map "[a]" -f null -)
    printf 'round %s %s: transcode %.2f s, with branches %.2f s, sha256 %.2f s (separate pass %.2f s)\n' \
      "$round" "$(basename "$f")" "$t" "$b" "$s" "$a"
    plain_t=$(add "$plain_t" "$t"); branched_t=$(add "$branched_t" "$b")
    echo "$t" >> "$work/plain"; echo "$b" >> "$work/branched"
    after_t=$(add "$after_t" "$s"); pass_t=$(add "$pass_t" "$a")
  done
done
awk -v t="$plain_t" -v b="$branched_t" -v a="$after_t" -v p="$pass_t" 'BEGIN{
  printf "transcodes %.2f s, with branches %.2f s (%+.1f %%), sha256 %.2f s: check %.1f %% of the transcodes\n",
    t, b, 100 * (b - t) / t, a, 100 * (b - t + a) / t
  printf "the separate pass instead: %.2f s, %.1f %%\n", p + a, 100 * (p + a) / t }'
# Other load on the machine spreads single runs widely; the medians and the quickest runs say more.
median() { sort -n "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
quickest() { sort -n "$1" | head -1; }
awk -v mt="$(median "$work/plain")" -v mb="$(median "$work/branched")" \
    -v qt="$(quickest "$work/plain")" -v qb="$(quickest "$work/branched")" 'BEGIN{
  printf "per transcode: median %.2f s, with branches %.2f s (%+.1f %%); quickest %.2f s and %.2f s (%+.1f %%)\n",
    mt, mb, 100 * (mb - mt) / mt, qt, qb, 100 * (qb - qt) / qt }'
