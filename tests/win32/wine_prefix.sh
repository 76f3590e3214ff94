# Sourced by the Wine tests: a headless Wine on the prefix given as $1,
# made on first use (wineboot, about 15 s) under a lock, so that tests that
# share the prefix never boot it twice at once.
#   lv_wine_prefix PREFIX   sets WINEPREFIX and the environment, boots it
#   lv_wine_temp            prints the host path of the prefix's %TEMP%
lv_wine_prefix() {
  case $1 in
    /*) export WINEPREFIX="$1" ;;
    *) export WINEPREFIX="$PWD/$1" ;;  # Wine takes absolute prefixes only
  esac
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.lv-ready" ]; then
      rm -rf "$WINEPREFIX"
      WINEDEBUG=-all wineboot -i >/dev/null 2>&1 && WINEDEBUG=-all wineserver -w && touch "$WINEPREFIX/.lv-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
  [ -f "$WINEPREFIX/.lv-ready" ]
}

lv_wine_temp() {
  local temp
  temp=$(WINEDEBUG=-all wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
  WINEDEBUG=-all winepath -u "$temp" 2>/dev/null
}
