#!/usr/bin/env bash
# The sanitizer build: build/asan, the native build with AddressSanitizer
# and UndefinedBehaviorSanitizer, and its tests under ctest: the unit
# tests, the replay of the committed fuzz corpora and regressions, and the
# in-process hostile-input tests. Runs of the native stub as child
# processes and of lvsfx.exe under Wine stay with build/native (labels
# e2e-*, pack-*, hostile-process, hostile-wine, tests win32.*), where they are
# quick (the sanitized stub is also too large for the scan limit to find an
# archive behind it). Exits non-zero on any failure or sanitizer report. LV_JOBS sets
# the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${LV_JOBS:-$(nproc)}

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$jobs" \
  -LE 'e2e|pack-|hostile-process|hostile-wine' -E '^win32\.' </dev/null
