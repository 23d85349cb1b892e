#!/usr/bin/env bash
# Fuzzes the parsers that read outside input (an MP4's top-level box headers, the delivery check
# over libavformat, file names, FFprobe's JSON, FFmpeg's progress lines and the covers' metadata
# prints, the service's and the model providers' answers, version texts, a series' details file and
# a batch's list) with libFuzzer, each for a bounded time.
#   bench/fuzz.sh [seconds per harness] [harness...]   e.g. bench/fuzz.sh 600 fuzz_service_answer
# Builds build-fuzz/ with clang (installed by ./dev.sh). The seeds are tests/fixtures/fuzz/NAME/;
# what the fuzzer adds goes to build-fuzz/corpus/NAME/, crashes to build-fuzz/findings/NAME/.
# Not part of CI. Exits non-zero when a harness found something.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTOREL_FUZZ=ON -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCH=OFF -DVANTOREL_BUILD_NATIVE=OFF >/dev/null
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=(fuzz_cover_answers fuzz_delivery_file fuzz_model_answer fuzz_mp4_boxes fuzz_native_path
             fuzz_probe_json fuzz_progress_line fuzz_series_details fuzz_service_answer fuzz_version)
fi
cmake --build "$build" --target "${harnesses[@]}"

failed=0
for name in "${harnesses[@]}"; do
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings"
  echo "== $name: ${seconds} s"
  if ! (cd "$findings" && "$build/tests/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
          -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" \
          "$corpus" "$root/tests/fixtures/fuzz/$name" 2>"$findings/log.txt"); then
    failed=1
    echo "   FOUND something: see $findings/ (log.txt and the crash-* input)"
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+.*DONE' "$findings/log.txt" | sed 's/^/   /' || true
  echo "   corpus: $(ls "$corpus" | wc -l) inputs"
done
exit $failed
