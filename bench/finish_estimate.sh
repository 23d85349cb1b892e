#!/usr/bin/env bash
# The finish estimate's error on a real series: six (or N) 20-second 1280×720 episodes processed
# with the default settings.   bench/finish_estimate.sh [episodes]
# Needs a built tree (./dev.sh build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/pipeline.sh" --make-series "$work/src" "${1:-6}"
"$root/build/bench/bench_finish_estimate" "$work/src"
