#!/usr/bin/env bash
# The delivery check's processor time against the transcodes': the benchmark series (three
# 20-second 1280×720 episodes, see pipeline.sh) transcoded with the workbench's default command
# (1080×1920, x264 veryfast, CRF 23, AAC 128 kbit/s), then each delivered file through the
# check's own runs: one FFprobe for its facts and the analysis pass (ebur128 with true peak,
# blackdetect, freezedetect, silencedetect) exactly as app/qc/measure.cpp runs it.
#   bench/qc_cost.sh [episodes]
# Prints user+system seconds per run and the check's share of the transcodes'.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/pipeline.sh" --make-series "$work/src" "$n"
mkdir -p "$work/out"
vf="scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2"
threads=$(( $(nproc) / 4 )); (( threads < 1 )) && threads=1
graph="[0:v:0]scale=w='min(iw,270)':h=-2:flags=neighbor,blackdetect=d=1,freezedetect=d=1[v];[0:a:0]ebur128=peak=true:framelog=verbose,silencedetect=d=1[a]"
cpu() { /usr/bin/time -f "%U %S" -o "$work/t" "$@" > /dev/null 2>&1; awk '{print $1 + $2}' "$work/t"; }
total_t=0; total_q=0
for f in "$work"/src/*.mp4; do
  o="$work/out/$(basename "$f")"
  t=$(cpu ffmpeg -y -i "$f" -vf "$vf" -c:v libx264 -preset veryfast -crf 23 -threads "$threads" \
        -c:a aac -b:a 128k -movflags +faststart "$o")
  p=$(cpu ffprobe -v error -print_format json -show_streams -show_format "$o")
  a=$(cpu ffmpeg -hide_banner -nostats -v info -i "$o" -filter_complex "$graph" -map "[v]" -map "[a]" -f null -)
  s=$(cpu sha256sum "$o")
  printf '%s: transcode %.2f s, probe %.2f s, analysis %.2f s, sha256 %.2f s\n' "$(basename "$f")" "$t" "$p" "$a" "$s"
  total_t=$(awk -v x="$total_t" -v y="$t" 'BEGIN{print x + y}')
  total_q=$(awk -v x="$total_q" -v a="$p" -v b="$a" -v c="$s" 'BEGIN{print x + a + b + c}')
done
awk -v t="$total_t" -v q="$total_q" 'BEGIN{printf "transcodes %.2f s, check %.2f s: %.1f %%\n", t, q, 100 * q / t}'
