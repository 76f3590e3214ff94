# An installer whose setup.exe is a console program, under Wine with no
# display: setup.exe runs in the stub's cab* directory in %TEMP%, the stub
# exits with code 0, and the directory is gone afterwards, although a
# console host that Wine starts in that directory outlives setup.exe.
# Usage: wine_console_setup_test.sh STUB LVPACK PREFIX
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
. "$here/wine_prefix.sh"
lv_wine_prefix "$prefix" || fail "could not make the Wine prefix $prefix"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
i686-w64-mingw32-gcc -Os -s -o "$work/tree/setup.exe" "$here/console_setup.c" || fail "compile console_setup.c"
echo "data" > "$work/tree/data.txt"
"$lvpack" create -q --stub "$stub" -o "$work/installer.exe" "$work/tree" || fail "lvpack create"

temp=$(lv_wine_temp)
[ -n "$temp" ] && [ -d "$temp" ] || fail "no temporary folder in the prefix"
before=$(cd "$temp" && ls -d cab* 2>/dev/null)
record="$work/record.txt"
LV_CONSOLE_RECORD=$(WINEDEBUG=-all winepath -w "$record" 2>/dev/null) WINEDEBUG=-all wine "$work/installer.exe" /S >/dev/null 2>&1
code=$?
WINEDEBUG=-all wineserver -w

echo "exit code: $code"
[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
[ -f "$record" ] || fail "setup.exe did not run"
echo "setup.exe ran in: $(cat "$record")"
grep -qE '\\Temp\\cab[0-9a-f]{8}$' "$record" || fail "setup.exe did not run in a cab directory of Temp"
after=$(cd "$temp" && ls -d cab* 2>/dev/null)
left=$(comm -13 <(printf '%s\n' $before | sort) <(printf '%s\n' $after | sort))
[ -z "$left" ] || fail "left behind in $temp: $left"
echo "PASS"
