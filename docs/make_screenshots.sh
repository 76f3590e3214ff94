#!/bin/sh
# Takes the screenshots in docs/ from real runs of lvsfx.exe under Wine on
# a virtual X display: the progress window while a large archive unpacks,
# and the failure box of an archive whose header is damaged.
#
# usage: docs/make_screenshots.sh [STUB [LVDEMO [LVPACK]]]
#   STUB    the Win32 stub (default build/win32/lvsfx.exe)
#   LVDEMO  the program that writes the damaged installer
#           (default build/native/tests/e2e/lvdemo)
#   LVPACK  the packer, which writes the large installer with the manifest
#           that every installer carries (default build/native/lvpack)
# Needs Xvfb and Wine. Everything else happens in a temporary directory
# with a Wine prefix of its own, which is removed at the end.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
stub=${1:-$root/build/win32/lvsfx.exe}
lvdemo=${2:-$root/build/native/tests/e2e/lvdemo}
lvpack=${3:-$root/build/native/lvpack}
docs=$root/docs
work=$(mktemp -d "${TMPDIR:-/tmp}/lvsfx-shots.XXXXXX")
display=:$((90 + $$ % 100))
xvfb_pid=

finish() {
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT INT TERM

# Many files of 2 MiB that do not compress, one folder each: slow enough
# to watch the bar.
mkdir -p "$work/large/data"
echo "not a program" >"$work/large/setup.exe"
python3 -c '
import random, sys
for f in range(48):
    open("%s/data/file%02d.bin" % (sys.argv[1], f), "wb").write(random.Random(f).randbytes(2 << 20))
' "$work/large"
"$lvpack" create -q --stub "$stub" --level 0 --solid-size 2M -o "$work/large.exe" "$work/large"
"$lvdemo" "$stub" "$work/damaged.exe" damaged

mkdir -p "$work/fb"
Xvfb "$display" -screen 0 640x480x24 -fbdir "$work/fb" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
sleep 1

export WINEPREFIX="$work/prefix" DISPLAY="$display" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wineserver -w

# A virtual desktop of 480 x 320: Wine draws the captions itself, and the
# stub centres its 200 x 40 window at (140, 140).
# The frame is taken once the window is up (its light face shows in the
# crop), and again a second later when it is still there, so that the bar
# has moved; at most 30 seconds.
shot() {  # installer, output, crop x y width height
  wine explorer /desktop=lvsfx,480x320 "$1" >/dev/null 2>&1 &
  tries=0
  until cp "$work/fb/Xvfb_screen0" "$work/frame.xwd" &&
    python3 "$docs/xwd_to_png.py" "$work/frame.xwd" "$2" "$3" "$4" "$5" "$6" 500; do
    tries=$((tries + 1))
    [ "$tries" -lt 60 ] || { echo "make_screenshots: no window for $1" >&2; exit 1; }
    sleep 0.5
  done
  sleep 1
  cp "$work/fb/Xvfb_screen0" "$work/frame.xwd"
  python3 "$docs/xwd_to_png.py" "$work/frame.xwd" "$2" "$3" "$4" "$5" "$6" 500 || true
  wineserver -k 2>/dev/null || true
  wineserver -w
}

shot "$work/large.exe" "$docs/progress-window.png" 120 120 240 80
shot "$work/damaged.exe" "$docs/failure-box.png" 40 90 400 140
echo "wrote $docs/progress-window.png and $docs/failure-box.png"
