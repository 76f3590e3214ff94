#!/bin/sh
# Takes the screenshots in docs/ from real runs of lvsfx.exe under Wine on
# a virtual X display: the progress window while a large archive unpacks,
# and the failure box of an archive whose header is damaged.
#
# usage: docs/make_screenshots.sh [STUB [LVDEMO]]
#   STUB    the Win32 stub (default build/win32/lvsfx.exe)
#   LVDEMO  the program that writes the installers
#           (default build/native/tests/e2e/lvdemo)
# Needs Xvfb and Wine. Everything else happens in a temporary directory
# with a Wine prefix of its own, which is removed at the end.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
stub=${1:-$root/build/win32/lvsfx.exe}
lvdemo=${2:-$root/build/native/tests/e2e/lvdemo}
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

"$lvdemo" "$stub" "$work/large.exe" large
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
shot() {  # installer, seconds to wait, output, crop x y width height
  wine explorer /desktop=lvsfx,480x320 "$1" >/dev/null 2>&1 &
  sleep "$2"
  cp "$work/fb/Xvfb_screen0" "$work/frame.xwd"
  python3 "$docs/xwd_to_png.py" "$work/frame.xwd" "$3" "$4" "$5" "$6" "$7"
  wineserver -k 2>/dev/null || true
  wineserver -w
}

shot "$work/large.exe" 3 "$docs/progress-window.png" 120 120 240 80
shot "$work/damaged.exe" 4 "$docs/failure-box.png" 60 90 360 140
echo "wrote $docs/progress-window.png and $docs/failure-box.png"
