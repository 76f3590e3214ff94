#!/usr/bin/env bash
# A build for those who only pack installers: configured afresh with
# -DLVSFX_BUILD_TESTS=OFF and GoogleTest hidden from CMake (as on a machine
# without it), it builds lvpack, the native stub and the manual page
# without a single compiler warning, and lvpack works; the same
# configuration with the tests on fails for want of GoogleTest, so the
# hiding is real.
# Usage: build_without_tests.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$1 work=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
hidden=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
if cmake -S "$source" -B "$work/with-tests" $hidden >"$work/with-tests.log" 2>&1; then
  fail "with the tests on, configuring succeeds although GoogleTest is hidden"
fi
cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DLVSFX_BUILD_TESTS=OFF $hidden \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring without tests fails"; }
cmake --build "$work/build" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the build fails"; }
if grep -q "warning:" "$work/build.log"; then
  grep -A3 "warning:" "$work/build.log"
  fail "the build gives compiler warnings"
fi
for f in lvpack lvsfx lvpack.1; do [ -f "$work/build/$f" ] || fail "no $f"; done
[ ! -e "$work/build/tests" ] || fail "the tests are configured although LVSFX_BUILD_TESTS is OFF"
mkdir -p "$work/tree"
printf '#!/bin/sh\n' >"$work/tree/setup.exe"
"$work/build/lvpack" create -q --stub "$work/build/lvsfx" -o "$work/installer" "$work/tree" || fail "lvpack create"
"$work/build/lvpack" test -q "$work/installer" || fail "lvpack test"
rm -rf "$work/with-tests" "$work/build"
echo "ok"
