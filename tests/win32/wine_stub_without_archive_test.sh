# lvsfx.exe with no archive appended, under Wine with no display: it makes
# its cab* directory in %TEMP%, shows the failure box once (seen in the
# relay trace of MessageBoxW, which returns at once without a display),
# removes the directory again and exits with code 1.
# Usage: wine_stub_without_archive_test.sh STUB PREFIX
set -u
stub=$1
prefix=$2
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$stub" ] || { echo "skipped: $stub not built"; exit 77; }
command -v wine >/dev/null || { echo "skipped: wine not installed"; exit 77; }
. "$(dirname "$0")/wine_prefix.sh"
lv_wine_prefix "$prefix" || fail "could not make the Wine prefix $prefix"

temp=$(lv_wine_temp)
[ -n "$temp" ] && [ -d "$temp" ] || fail "no temporary folder in the prefix"
before=$(cd "$temp" && ls -d cab* 2>/dev/null)
[ -z "$before" ] || echo "note: left by earlier runs in $temp: $before"

WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
  /d 'CreateDirectoryW;RemoveDirectoryW;MessageBoxW' /f >/dev/null 2>&1 || fail "reg add"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
WINEDEBUG=+relay wine "$stub" /S >/dev/null 2>"$log"
code=$?
WINEDEBUG=-all wineserver -w

echo "exit code: $code"
[ "$code" -eq 1 ] || fail "exit code $code, expected 1"

boxes=$(grep -a 'Call user32.MessageBoxW(' "$log")
echo "$boxes"
[ "$(printf '%s\n' "$boxes" | grep -c .)" -eq 1 ] || fail "expected exactly one message box"
printf '%s\n' "$boxes" | grep -qF 'MessageBoxW(00000000,' || fail "box owner is not null"
printf '%s\n' "$boxes" | grep -qF '"Unpacking failed\nFile corrupted or problems with temporary directory"' ||
  fail "failure text differs"
printf '%s\n' "$boxes" | grep -qF '"Error of Unpacking",00000010)' || fail "caption or error icon differs"

made=$(grep -a 'Call KERNEL32.CreateDirectoryW(' "$log" | sed -n 's/.*CreateDirectoryW([0-9a-f]* L"\([^"]*\)".*/\1/p')
echo "made: $made"
printf '%s\n' "$made" | grep -qE '\\\\Temp\\\\cab[0-9a-f]{8}$' || fail "no cab directory made in Temp"
grep -a 'Call KERNEL32.RemoveDirectoryW(' "$log" | grep -qF "L\"$made\"" || fail "the cab directory was not removed"

after=$(cd "$temp" && ls -d cab* 2>/dev/null)
left=$(comm -13 <(printf '%s\n' $before | sort) <(printf '%s\n' $after | sort))
[ -z "$left" ] || fail "left behind in $temp: $left"
echo "PASS"
