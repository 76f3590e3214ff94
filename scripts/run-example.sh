#!/usr/bin/env bash
# The main job in one command: builds everything, packs the bundled example
# (examples/hello) with lvpack, and runs the installer natively and under
# Wine. Each run's setup.exe says what it found: its arguments and the
# files the installer unpacked beside it. Arguments given to this script
# are passed on to both installers.
#
# Output: build/example/hello.exe (the Win32 installer) and
# build/example/hello (the same payload on the native stub). Wine runs
# headless, in a prefix of its own under build/example/. LV_JOBS sets the
# parallel build jobs. LV_EXAMPLE_NO_BUILD=1 skips the build and takes
# LVPACK, LV_NATIVE_STUB and LV_WIN32_STUB (defaults: the build/native and
# build/win32 files) as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build/example
args=("$@")
[ ${#args[@]} -eq 0 ] && args=(/S "an argument with blanks")

if [ -z "${LV_EXAMPLE_NO_BUILD:-}" ]; then
  bash scripts/setup.sh
  bash scripts/build.sh
fi
lvpack=${LVPACK:-$root/build/native/lvpack}
native_stub=${LV_NATIVE_STUB:-$root/build/native/lvsfx}
win32_stub=${LV_WIN32_STUB:-$root/build/win32/lvsfx.exe}

# The payload, once for each stub: the files, an empty folder, and the
# platform's setup.exe.
rm -rf "$out/tree-win32" "$out/tree-native"
mkdir -p "$out"
for tree in tree-win32 tree-native; do
  cp -r examples/hello/payload "$out/$tree"
  mkdir -p "$out/$tree/empty-folder"
done
i686-w64-mingw32-gcc -Os -s -Wall -mwindows -o "$out/tree-win32/setup.exe" examples/hello/setup.c
cp examples/hello/setup.sh "$out/tree-native/setup.exe"
chmod +x "$out/tree-native/setup.exe"

echo "== lvpack create -o build/example/hello.exe"
"$lvpack" create -o "$out/hello.exe" --stub "$win32_stub" "$out/tree-win32"
"$lvpack" create -q -o "$out/hello" --stub "$native_stub" "$out/tree-native"
echo
echo "== lvpack list build/example/hello.exe"
"$lvpack" list "$out/hello.exe"
echo
echo "== lvpack test build/example/hello.exe"
"$lvpack" test "$out/hello.exe"

echo
echo "== build/example/hello (native stub)"
status=0
"$out/hello" "${args[@]}" || status=$?
echo "(exit code $status)"

echo
echo "== wine build/example/hello.exe"
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.lv-ready" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.lv-ready"
fi
wine_status=0
wine "$out/hello.exe" "${args[@]}" || wine_status=$?
echo "(exit code $wine_status)"
wineserver -w
[ "$status" -eq 0 ] && [ "$wine_status" -eq 0 ]
