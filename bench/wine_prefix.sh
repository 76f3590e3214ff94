# Sourced by the benchmarks that run installers under Wine: a headless
# prefix of their own in $work/wineprefix (made once, about 15 s) and one
# wine server for every run, so that no run pays for starting it; the
# server goes when the script exits.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.lv-ready" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.lv-ready"
fi
wineserver -p 2>/dev/null || true  # already running is fine
trap 'wineserver -k 2>/dev/null || true' EXIT
