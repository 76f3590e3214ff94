#!/usr/bin/env bash
# Long fuzzing runs: every fuzz target side by side for SECONDS each
# (default 1800), on corpora that build/fuzz/long keeps and grows from run
# to run (seeded from fuzz/corpus and fuzz/regressions).
#
#   bash scripts/fuzz-long.sh [SECONDS] [TARGET...]
#
# Run it in the background for hours (nohup ... &); each target's log is
# build/fuzz/long/<target>/fuzz.log and what it finds goes to
# build/fuzz/long/<target>/findings/. A finding becomes a regression: the
# smallest input that shows it (libFuzzer's -minimize_crash=1 makes one)
# goes to fuzz/regressions/<target>/ next to the fix.
set -euo pipefail
cd "$(dirname "$0")/.."
LV_FUZZ_WORK=build/fuzz/long LV_FUZZ_KEEP=1 exec bash scripts/fuzz.sh "${1:-1800}" "${@:2}"
