#!/usr/bin/env bash
# Where `vantorel-cli process` spends wall time outside the transcodes themselves: every FFmpeg
# and FFprobe start is logged by a wrapper placed first on PATH, and the time the command runs
# while no transcode does (before the first, between two, after the last) is reported.
# Unlike a ratio against the bare commands, this is measured within one run and so does not
# drift with the machine.
#   bench/pipeline_path.sh [rounds] [hw_accel...]      e.g. bench/pipeline_path.sh 3 cpu auto
# SETTINGS="key=value ..." sets more settings (e.g. SETTINGS="qc_enabled=0" leaves out the
# delivery check, which runs after the last transcode too). CLI=path runs another build of
# vantorel-cli; SERIES_EXT=mkv makes the series in Matroska (see pipeline.sh).
# Same series as bench/pipeline.sh. Needs a built tree (./dev.sh build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="${CLI:-$root/build/cli/vantorel-cli}"
rounds="${1:-3}"
shift || true
modes=("${@:-cpu}")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$root/bench/pipeline.sh" --make-series "$work/src"

mkdir -p "$work/bin"
for tool in ffmpeg ffprobe; do
  real="$(command -v "$tool")"
  cat > "$work/bin/$tool" <<WRAP
#!/usr/bin/env bash
t0=\$(date +%s.%N); "$real" "\$@"; rc=\$?; t1=\$(date +%s.%N)
echo "\$t0 \$t1 \$*" >> "$work/log"; exit \$rc
WRAP
  chmod +x "$work/bin/$tool"
done

for mode in "${modes[@]}"; do
  for r in $(seq 1 "$rounds"); do
    rm -rf "$work/data" "$work/log"
    "$cli" --data-dir "$work/data" settings set hw_accel="$mode" ${SETTINGS:-} > /dev/null # key=value words
    "$cli" --data-dir "$work/data" project create --name 基准 --source "$work/src" > /dev/null
    t0=$(date +%s.%N)
    PATH="$work/bin:$PATH" "$cli" --data-dir "$work/data" process 1 > /dev/null 2>&1
    t1=$(date +%s.%N)
    # Transcodes are the runs with a -progress pipe; the others are probes, detection, side jobs.
    awk -v s="$t0" -v e="$t1" -v mode="$mode" -v r="$r" '
      / -progress pipe:1 / { n++; busy += $2 - $1; if (!first || $1 < first) first = $1 }
      END {
        printf "%s round %d: total %.2f s, transcodes %.2f s (%d), outside them %.2f s (%.1f%%), first transcode after %.2f s\n",
          mode, r, e - s, busy, n, e - s - busy, (e - s - busy) / (e - s) * 100, first - s
      }' "$work/log"
  done
done
