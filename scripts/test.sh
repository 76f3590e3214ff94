#!/usr/bin/env bash
# The test command: installs what is missing, builds both builds, and runs
# every test of the native build under ctest, the Wine tests of lvsfx.exe
# included; then the sanitizer build's tests (scripts/sanitize.sh) and each
# fuzz target for about a minute (scripts/fuzz.sh; LV_FUZZ_SECONDS changes
# that, 0 leaves fuzzing out). Exits non-zero on any failure. LV_JOBS sets
# the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${LV_JOBS:-$(nproc)}

bash scripts/setup.sh
LV_JOBS=$jobs bash scripts/build.sh
ctest --test-dir build/native --output-on-failure -j "$jobs" </dev/null
LV_JOBS=$jobs bash scripts/sanitize.sh
fuzz_seconds=${LV_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then LV_JOBS=$jobs bash scripts/fuzz.sh "$fuzz_seconds"; fi
