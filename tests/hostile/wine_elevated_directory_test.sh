# The elevated run's temporary directory under Wine: builds
# elevated_directory_check.cpp with the platform layer's source and runs it
# (Wine's processes run elevated), in a directory of the prefix's drive C.
# Usage: wine_elevated_directory_test.sh PREFIX
set -u
prefix=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }
command -v wine >/dev/null || { echo "skipped: wine not installed"; exit 77; }
command -v i686-w64-mingw32-g++ >/dev/null || { echo "skipped: no mingw compiler"; exit 77; }
. "$root/tests/win32/wine_prefix.sh"
lv_wine_prefix "$prefix" || fail "could not make the Wine prefix $prefix"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i686-w64-mingw32-g++ -std=c++20 -Os -static -I"$root" -o "$work/check.exe" "$here/elevated_directory_check.cpp" \
  -ladvapi32 -luser32 || fail "compile elevated_directory_check.cpp"
WINEDEBUG=-all wine "$work/check.exe" 'C:\lv-elevated-check'
code=$?
WINEDEBUG=-all wineserver -w
exit $code
