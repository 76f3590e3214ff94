#!/usr/bin/env bash
# The test command: installs what is missing, builds both builds, and runs
# every test of the native build under ctest, the Wine tests of lvsfx.exe
# included. Exits non-zero on any failure. LV_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${LV_JOBS:-$(nproc)}

bash scripts/setup.sh
LV_JOBS=$jobs bash scripts/build.sh
ctest --test-dir build/native --output-on-failure -j "$jobs" </dev/null
