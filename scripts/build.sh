#!/usr/bin/env bash
# Configures and builds both builds of the same sources:
#   build/native  the stub over the POSIX layer (lvsfx), the tests and tools
#   build/win32   the Win32 stub lvsfx.exe (PE32, i686, GUI subsystem)
# and prints the size of lvsfx.exe. LV_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${LV_JOBS:-$(nproc)}

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$jobs" >/dev/null

cmake -S . -B build/win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build/win32 -j "$jobs" >/dev/null

echo "build/native/lvsfx: $(stat -c %s build/native/lvsfx) bytes"
echo "build/win32/lvsfx.exe: $(stat -c %s build/win32/lvsfx.exe) bytes"
