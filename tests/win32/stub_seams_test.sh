# The stub's test build (lvsfx_seams, natively and as lvsfx_seams.exe under
# Wine) with the conditions that Wine and Linux cannot make:
#   elevation            the first start of setup.exe reports that it needs
#                        elevation: the stub starts it again through the
#                        elevation path, waits for it and cleans up, exit 0
#   elevation,declined   the user declines the prompt: like a setup that
#                        cannot start (nothing runs, clean-up, exit 0)
#   unattended           no visible window station: a damaged installer
#                        exits 1 without a box or a window and leaves
#                        nothing behind; a sound one runs as usual
# Usage: stub_seams_test.sh NATIVE_SEAM_STUB WIN32_SEAM_STUB LVPACK PREFIX
set -u
native=$1
win32=$2
lvpack=$3
prefix=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$native" ] || { echo "skipped: $native not built"; exit 77; }
[ -x "$lvpack" ] || { echo "skipped: $lvpack not built"; exit 77; }

work=$(mktemp -d)
trap '[ -n "${LV_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

# A copy of an installer whose archive start header fails its check.
damage() {
  python3 -c 'import sys
d = bytearray(open(sys.argv[1], "rb").read())
at = d.find(bytes([0x4C, 0x76, 0xBC, 0xAF, 0x27, 0x1C]))
d[at + 8] ^= 0xFF
open(sys.argv[2], "wb").write(d)' "$1" "$2"
}

# ---- Native ----
mkdir -p "$work/native/tree" "$work/native/tmp"
cat >"$work/native/tree/setup.exe" <<'SCRIPT'
#!/bin/sh
{ echo "dir=$(basename "$PWD")"; echo "args=$*"; } >>"$LV_SEAM_RECORD"
SCRIPT
echo "data" >"$work/native/tree/data.txt"
"$lvpack" create -q --stub "$native" -o "$work/native/installer" "$work/native/tree" || fail "lvpack create (native)"
damage "$work/native/installer" "$work/native/damaged"
chmod +x "$work/native/installer" "$work/native/damaged"
record="$work/native/record"

run_native() { # SEAM IMAGE: sets code, err
  rm -f "$record"
  err=$(cd "$work/native" && TMPDIR="$work/native/tmp" LV_SEAM_RECORD="$record" LV_SEAM=$1 "$2" /S two 2>&1 >/dev/null)
  code=$?
  [ -z "$(ls -A "$work/native/tmp")" ] || fail "native $1: left behind: $(ls "$work/native/tmp")"
}
run_native elevation "$work/native/installer"
[ "$code" -eq 0 ] || fail "native elevation: exit code $code"
[ "$(grep -c "^dir=" "$record" 2>/dev/null)" = 1 ] || fail "native elevation: setup.exe ran $(grep -c "^dir=" "$record" 2>/dev/null) times"
grep -qx 'dir=cab[0-9a-f]\{8\}' "$record" || fail "native elevation: setup.exe ran elsewhere: $(cat "$record")"
grep -qx 'args=/S two' "$record" || fail "native elevation: setup.exe got $(grep args "$record")"
run_native elevation,declined "$work/native/installer"
[ "$code" -eq 0 ] || fail "native declined: exit code $code"
[ ! -e "$record" ] || fail "native declined: setup.exe ran"
run_native unattended "$work/native/damaged"
[ "$code" -eq 1 ] || fail "native unattended damaged: exit code $code"
[ -z "$err" ] || fail "native unattended damaged: a message was shown: $err"
run_native "" "$work/native/damaged"
grep -q "Error of Unpacking" <<<"$err" || fail "native damaged with a desktop shows no failure message: $err"
run_native unattended "$work/native/installer"
[ "$code" -eq 0 ] && [ -e "$record" ] || fail "native unattended: setup.exe did not run (exit code $code)"
echo "native: elevation fallback, declined prompt and unattended run as expected"

# ---- Under Wine ----
[ -f "$win32" ] || { echo "PASS (native only: $win32 not built)"; exit 0; }
command -v wine >/dev/null || { echo "PASS (native only: wine not installed)"; exit 0; }
command -v i686-w64-mingw32-gcc >/dev/null || { echo "PASS (native only: no mingw compiler)"; exit 0; }
. "$here/wine_prefix.sh"
lv_wine_prefix "$prefix" || fail "could not make the Wine prefix $prefix"
mkdir -p "$work/wine/tree"
i686-w64-mingw32-gcc -Os -s -o "$work/wine/tree/setup.exe" "$here/console_setup.c" || fail "compile console_setup.c"
echo "data" >"$work/wine/tree/data.txt"
"$lvpack" create -q --stub "$win32" -o "$work/wine/installer.exe" "$work/wine/tree" || fail "lvpack create (Wine)"
damage "$work/wine/installer.exe" "$work/wine/damaged.exe"
temp=$(lv_wine_temp)
[ -n "$temp" ] && [ -d "$temp" ] || fail "no temporary folder in the prefix"
record="$work/wine/record.txt"
log="$work/wine/relay.log"

run_wine() { # SEAM IMAGE: sets code; the relay log shows the window calls
  rm -f "$record"
  local before after left
  before=$(cd "$temp" && ls -d cab* 2>/dev/null)
  LV_CONSOLE_RECORD=$(WINEDEBUG=-all winepath -w "$record" 2>/dev/null) LV_SEAM=$1 \
    WINEDEBUG=-all,+relay,+loaddll \
    wine "$2" /S >/dev/null 2>"$log"
  code=$?
  WINEDEBUG=-all wineserver -w
  after=$(cd "$temp" && ls -d cab* 2>/dev/null)
  left=$(comm -13 <(printf '%s\n' $before | sort) <(printf '%s\n' $after | sort))
  [ -z "$left" ] || fail "Wine $1: left behind in $temp: $left"
}
# The relay log names the stub's calls of these imports (the prefix's list
# of relayed calls, which other tests set too); the run with a desktop
# shows that it names them.
WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
  /d 'CreateDirectoryW;RemoveDirectoryW;MessageBoxW;CreateWindowExA' /f >/dev/null 2>&1 || fail "reg add"
called() { grep -q "Call [a-z0-9]*\.$1(" "$log"; }
run_wine "" "$work/wine/damaged.exe"
[ "$code" -eq 1 ] || fail "Wine damaged: exit code $code"
called MessageBoxW || fail "Wine damaged with a desktop: no MessageBoxW in the relay log"
called CreateWindowExA || fail "Wine damaged with a desktop: no CreateWindowExA in the relay log"
run_wine unattended "$work/wine/damaged.exe"
[ "$code" -eq 1 ] || fail "Wine unattended damaged: exit code $code"
called MessageBoxW && fail "Wine unattended damaged: a box was shown"
called CreateWindowExA && fail "Wine unattended damaged: a window was made"
run_wine elevation "$work/wine/installer.exe"
[ "$code" -eq 0 ] || fail "Wine elevation: exit code $code"
# The seam turned the first start away: setup.exe can only have run
# through the shell, which the stub loads for nothing else.
[ -f "$record" ] || fail "Wine elevation: setup.exe did not run"
grep -qi 'system32\\\\shell32.dll' "$log" || fail "Wine elevation: the shell was not loaded from the system directory"
grep -qE '\\cab[0-9a-f]{8}' "$record" || fail "Wine elevation: setup.exe ran in $(cat "$record")"
run_wine elevation,declined "$work/wine/installer.exe"
[ "$code" -eq 0 ] || fail "Wine declined: exit code $code"
[ ! -f "$record" ] || fail "Wine declined: setup.exe ran"
echo "Wine: elevation fallback, declined prompt and unattended run as expected"
echo "PASS"
