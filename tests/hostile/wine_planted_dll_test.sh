# A hostile downloads folder: DLLs planted beside the installer under the
# names the ordinary search would find there (the common controls, which
# are no KnownDLL, and libraries that system DLLs load on demand), each
# leaving a marker file when loaded. Wine is told to prefer such native
# DLLs over its own, as Windows prefers the application's directory, so an
# image that imports the common controls the ordinary way, or loads a
# library by its bare name, loads the planted copy and the test fails.
# lvsfx.exe must run to its end (exit code 0) without loading any of them,
# and must still have the common controls, the system's own: version 6
# from the side-by-side store, as its manifest asks, or version 5 from the
# system directory.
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
# A private copy of the assembly that the installer's manifest depends on,
# where the loader would look for one beside the program.
assembly=Microsoft.Windows.Common-Controls
mkdir "$work/downloads/$assembly"
cp "$work/planted.dll" "$work/downloads/$assembly/comctl32.dll"
cp "$work/planted.dll" "$work/downloads/$assembly.dll"
cat >"$work/downloads/$assembly/$assembly.manifest" <<EOF
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="$assembly" version="6.0.0.0" processorArchitecture="x86"
                    publicKeyToken="6595b64144ccf1df" language="*"/>
  <file name="comctl32.dll"/>
</assembly>
EOF

overrides=$(echo $planted | tr ' ' ',')
log="$work/loaddll.log"
(cd "$work/downloads" &&
  WINEDLLOVERRIDES="$overrides=n,b;mscoree,mshtml=" WINEDEBUG=-all,+loaddll wine installer.exe >/dev/null 2>"$log")
code=$?
WINEDEBUG=-all wineserver -w

echo "exit code: $code"
loaded=$(cd "$work/downloads" && find . -name '*.loaded')
[ -z "$loaded" ] || fail "planted DLLs were loaded: $loaded"
[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
# The installer's manifest asks for version 6 of the common controls,
# which the loader takes from the side-by-side store; version 5 comes from
# the system directory. Both are the system's own.
controls=$(grep -io 'Loaded L"[^"]*comctl32.dll"' "$log")
grep -iq 'system32\\\\comctl32.dll\|winsxs\\\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6\.[^\\]*\\\\comctl32.dll' <<<"$controls" ||
  fail "the common controls were not the system's: ${controls:-not loaded}"
echo "no planted DLL was loaded; the common controls: $controls"
echo "PASS"
