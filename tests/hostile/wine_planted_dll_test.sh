# A hostile downloads folder: DLLs planted beside the installer under the
# names the ordinary search would find there (the common controls, which
# are no KnownDLL, and libraries that system DLLs load on demand), each
# leaving a marker file when loaded. Wine is told to prefer such native
# DLLs over its own, as Windows prefers the application's directory, so an
# image that imports the common controls the ordinary way, or loads a
# library by its bare name, loads the planted copy and the test fails.
# lvsfx.exe must run to its end (exit code 0) without loading any of them,
# and must still have the common controls, from the system directory.
# Usage: wine_planted_dll_test.sh STUB LVPACK PREFIX
set -u
stub=$1
lvpack=$2
prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$stub" ] || { echo "skipped: $stub not built"; exit 77; }
[ -x "$lvpack" ] || { echo "skipped: $lvpack not built"; exit 77; }
command -v wine >/dev/null || { echo "skipped: wine not installed"; exit 77; }
command -v i686-w64-mingw32-gcc >/dev/null || { echo "skipped: no mingw compiler"; exit 77; }
. "$here/../win32/wine_prefix.sh"
lv_wine_prefix "$prefix" || fail "could not make the Wine prefix $prefix"

work=$(mktemp -d)
trap '[ -n "${LV_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
mkdir "$work/tree" "$work/downloads"
echo "not a program: CreateProcess fails and the run still exits 0" > "$work/tree/setup.exe"
echo "data" > "$work/tree/data.txt"
"$lvpack" create -q --stub "$stub" -o "$work/downloads/installer.exe" "$work/tree" || fail "lvpack create"

# Not version.dll: Wine's own user32 imports it, so Wine loads it before any
# code of the image runs (Windows' user32 does not).
planted="comctl32 uxtheme dwmapi cryptbase"
i686-w64-mingw32-gcc -Os -s -shared -Wl,--kill-at -o "$work/planted.dll" "$here/planted_dll.c" ||
  fail "compile planted_dll.c"
for name in $planted; do cp "$work/planted.dll" "$work/downloads/$name.dll"; done

overrides=$(echo $planted | tr ' ' ',')
log="$work/loaddll.log"
(cd "$work/downloads" &&
  WINEDLLOVERRIDES="$overrides=n,b;mscoree,mshtml=" WINEDEBUG=-all,+loaddll wine installer.exe >/dev/null 2>"$log")
code=$?
WINEDEBUG=-all wineserver -w

echo "exit code: $code"
loaded=$(cd "$work/downloads" && ls *.loaded 2>/dev/null)
[ -z "$loaded" ] || fail "planted DLLs were loaded: $loaded"
[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
grep -iq 'system32\\\\comctl32.dll' "$log" || fail "the common controls were not loaded from the system directory"
echo "no planted DLL was loaded; the common controls came from the system directory"
echo "PASS"
