#!/usr/bin/env bash
# The candidate frames' processor time against the transcodes': the benchmark series (20-second
# 1280×720 episodes, see pipeline.sh) transcoded with the workbench's default command (1080×1920,
# x264 veryfast, CRF 23, AAC 128 kbit/s), alternately as it is and with the candidate branch
# exactly as app/covers/candidate_branch.cpp adds it (its own graph from the decoded source, a JPEG
# side output of the frames it keeps). Then the same without the encoder (decode and the
# delivery's scaling into a null output), where the spread from round to round is small enough to
# see the branch itself. Last, what the run's end adds: the contact sheet and the two posters.
#   bench/cover_cost.sh [episodes] [rounds]
# Prints user+system seconds per run and the branch's share of the transcodes'.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-3}"
rounds="${2:-2}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/pipeline.sh" --make-series "$work/src" "$n"
mkdir -p "$work/out" "$work/cand"
vf="scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2"
threads=$(( $(nproc) / 4 )); (( threads < 1 )) && threads=1
# 20-second episodes: two samples a second, one frame kept of every four.
branch="[0:v]trim=end=20,fps=2,scdet=threshold=100,thumbnail=n=4,split[cm][co];[cm]scale=w='if(gte(iw,ih),-2,540)':h='if(gte(iw,ih),540,-2)':flags=bilinear,format=yuv420p,signalstats,blurdetect,metadata=mode=print:file=$work/cand/scores.txt,nullsink;[co]scale=w='if(gte(iw,ih),-2,1080)':h='if(gte(iw,ih),1080,-2)'[vcand]"
side=(-map "[vcand]" -fps_mode passthrough -q:v 2 "$work/cand/%03d.jpg")
encode=(-c:v libx264 -preset veryfast -crf 23 -threads "$threads" -c:a aac -b:a 128k -movflags +faststart)
cpu() { /usr/bin/time -f "%U %S" -o "$work/t" "$@" > /dev/null 2>&1; awk '{print $1 + $2}' "$work/t"; }
add() { awk -v x="$1" -v y="$2" 'BEGIN{print x + y}'; }
plain_t=0; branched_t=0; bare_t=0; bare_branched_t=0
for round in $(seq "$rounds"); do
  for f in "$work"/src/*.mp4; do
    o="$work/out/$(basename "$f")"
    # Alternating which goes first, so that neither always meets the machine in the same state.
    if (( round % 2 )); then
      t=$(cpu ffmpeg -y -i "$f" -vf "$vf" "${encode[@]}" "$o")
      b=$(cpu ffmpeg -y -i "$f" -vf "$vf" "${encode[@]}" "$o" -filter_complex "$branch" "${side[@]}")
    else
      b=$(cpu ffmpeg -y -i "$f" -vf "$vf" "${encode[@]}" "$o" -filter_complex "$branch" "${side[@]}")
      t=$(cpu ffmpeg -y -i "$f" -vf "$vf" "${encode[@]}" "$o")
    fi
    d=$(cpu ffmpeg -y -i "$f" -vf "$vf" -an -f null -)
    db=$(cpu ffmpeg -y -i "$f" -vf "$vf" -an -f null - -filter_complex "$branch" "${side[@]}")
    printf 'round %s %s: transcode %.2f s, with the branch %.2f s; decode and scale %.2f s, with the branch %.2f s\n' \
      "$round" "$(basename "$f")" "$t" "$b" "$d" "$db"
    plain_t=$(add "$plain_t" "$t"); branched_t=$(add "$branched_t" "$b")
    bare_t=$(add "$bare_t" "$d"); bare_branched_t=$(add "$bare_branched_t" "$db")
  done
done
awk -v t="$plain_t" -v b="$branched_t" -v d="$bare_t" -v db="$bare_branched_t" 'BEGIN{
  printf "transcodes %.2f s, with the branch %.2f s (%+.1f %%)\n", t, b, 100 * (b - t) / t
  printf "without the encoder: %.2f s, with the branch %.2f s: the branch is %.1f %% of the transcodes\n",
    d, db, 100 * (db - d) / t }'
# The run's end: the sheet of eight candidates and the two posters from the first one.
ls "$work"/cand/*.jpg | head -8 > "$work/eight"
inputs=(); cells=""; stack=""
i=0
while read -r image; do
  inputs+=(-i "$image")
  cells+="[$i:v]scale=216:384:force_original_aspect_ratio=decrease,pad=216:384:(ow-iw)/2:(oh-ih)/2[c$i];"
  stack+="[c$i]"; i=$((i + 1))
done < "$work/eight"
s=$(cpu ffmpeg -y "${inputs[@]}" -filter_complex "${cells}${stack}xstack=inputs=$i:grid=4x2:fill=black" -frames:v 1 -q:v 3 "$work/sheet.jpg")
first="$(head -1 "$work/eight")"
p1=$(cpu ffmpeg -y -i "$first" -filter_complex "[0:v]scale=1080:1440:force_original_aspect_ratio=increase,crop=1080:1440" -frames:v 1 -q:v 2 "$work/p1.jpg")
p2=$(cpu ffmpeg -y -i "$first" -filter_complex "[0:v]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920" -frames:v 1 -q:v 2 "$work/p2.jpg")
printf 'the run'"'"'s end: contact sheet %.2f s, posters %.2f s and %.2f s\n' "$s" "$p1" "$p2"
