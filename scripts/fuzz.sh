#!/usr/bin/env bash
# Runs the fuzz targets with libFuzzer for a bounded time each.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds build/fuzz (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; only the fuzz targets are built) and runs every target
# (archive header lzma bcj2 folder roundtrip extract configuration, or those named) side by side for
# SECONDS each (default 60), starting from the committed corpus and
# regressions. Exits non-zero when a target finds a crash, a sanitizer
# report, a broken rule, a time-out or memory exhaustion; the input is
# kept in the target's work directory and its path printed.
#
# LV_FUZZ_WORK names the work directory (default build/fuzz/work, emptied
# first); with LV_FUZZ_KEEP=1 the corpora in it are kept and grow from run
# to run (scripts/fuzz-long.sh). LV_JOBS sets the parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${LV_JOBS:-$(nproc)}
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(archive header lzma bcj2 folder roundtrip extract configuration)
work=${LV_FUZZ_WORK:-build/fuzz/work}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLV_SANITIZE=ON -DLV_FUZZ_ENGINE=ON -DLV_TEST_AREAS=common >/dev/null
cmake --build build/fuzz -j "$jobs" --target $(printf 'lvfuzz_%s ' "${targets[@]}") >/dev/null

[ "${LV_FUZZ_KEEP:-0}" = 1 ] || rm -rf "$work"
pids=()
for target in "${targets[@]}"; do
  dir="$work/$target"
  mkdir -p "$dir/corpus" "$dir/findings"
  for seeds in fuzz/corpus/$target fuzz/regressions/$target; do
    [ -d "$seeds" ] && cp -n "$seeds"/* "$dir/corpus/" 2>/dev/null || true
  done
  # Leak checks stay on: the targets release what abandoned runs left.
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
     UBSAN_OPTIONS=print_stacktrace=1 \
     "$root/build/fuzz/fuzz/lvfuzz_$target" -max_total_time="$seconds" -timeout=25 \
       -rss_limit_mb=3000 -malloc_limit_mb=2600 -use_value_profile=1 -print_final_stats=1 \
       -artifact_prefix=findings/ corpus >fuzz.log 2>&1) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  dir="$work/$target"
  if wait "${pids[$i]}"; then result=ok; else result=FOUND; status=1; fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log" | tail -1)
  corpus=$(ls "$dir/corpus" | wc -l)
  echo "fuzz $target: $result, ${executions:-?} executions in ${seconds}s, corpus $corpus inputs"
  if [ "$result" != ok ]; then
    grep -E 'rule broken|ERROR:|SUMMARY:|Test unit written' "$dir/fuzz.log" | head -5 || true
    ls "$dir/findings"/* 2>/dev/null | sed 's/^/  kept: /' || true
  fi
done
exit $status
