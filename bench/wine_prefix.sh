# Sourced by the benchmarks that run installers under Wine: a headless
# prefix of their own in $work/wineprefix (made once, about 15 s), one wine
# server for every run, and Wine's desktop process kept running (see
# wine_desktop.c), so that no run pays for starting either; both go when
# the script exits. Needs $root and $work.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.lv-ready" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.lv-ready"
fi
wineserver -p 2>/dev/null || true  # already running is fine
trap 'wineserver -k 2>/dev/null || true' EXIT
i686-w64-mingw32-gcc -Os -s -Wall -mwindows -o "$work/wine-desktop.exe" "$root/bench/wine_desktop.c"
wine "$work/wine-desktop.exe" >/dev/null 2>&1 &
# The desktop is up once its process is.
for _ in $(seq 50); do
  pgrep -f 'explorer.exe /desktop' >/dev/null && break
  sleep 0.1
done
