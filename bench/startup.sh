#!/usr/bin/env bash
# Start-up benchmark of the desktop client on a virtual 1920x1080 screen.
#   bench/startup.sh [build-dir] [bench options: --runs N --idle SECONDS]
set -euo pipefail
build="${1:-build}"
shift || true
cd "$(dirname "$0")/.."
ninja -C "$build" bench_native_startup >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/bench_native_startup" "$@"
