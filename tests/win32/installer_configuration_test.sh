# Installers with a configuration (lvpack create --exit-code, --run,
# --quiet-switch, --extract-switch), run through the native stub and
# through lvsfx.exe under Wine, as a table of runs:
#   no configuration        exit 0 whatever setup.exe returns
#   --exit-code setup       setup's own code (0, 7, and 3010 under Wine);
#                           2 when setup.exe is missing
#   --run                   an .exe under another name with fixed arguments
#                           before the user's, a .cmd (cmd.exe /c) and, when
#                           wixl is there, an .msi installed with /qn
#                           (msiexec.exe /i), both from the system directory
#   --quiet-switch          no window and no box with the switch, both
#                           without it (relay trace under Wine; the failure
#                           line natively); the switch still reaches setup
#   --extract-switch        into a new folder (below a new one), into an
#                           empty one; refused for a folder that holds
#                           something; a damaged archive leaves nothing
#   damaged configurations  cut short, wrong check value, unknown version,
#                           a program that names no item: exit 1, nothing
#                           left, and lvpack test refuses them
#   signed                  a signed installer with a configuration
#                           verifies; one changed byte of it fails
#   elevation (test seams)  --exit-code setup through the elevation path
#                           passes setup's code on; a declined prompt
#                           exits 1223
# Every run must leave no cab* directory behind.
# Usage: installer_configuration_test.sh NATIVE_STUB WIN32_STUB LVPACK PREFIX
#            [NATIVE_SEAM_STUB WIN32_SEAM_STUB]
set -u
native=$1
win32=$2
lvpack=$3
prefix=$4
native_seams=${5:-}
win32_seams=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$native" ] || { echo "skipped: $native not built"; exit 77; }
[ -x "$lvpack" ] || { echo "skipped: $lvpack not built"; exit 77; }

work=$(mktemp -d)
trap '[ -n "${LV_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

# damage KIND IN OUT: a copy of an installer whose configuration is
# damaged in one way; the check value is made to fit again where the
# damage is more than a broken seal.
damage() {
  python3 - "$@" <<'PY'
import sys, zlib, struct
kind, src, dst = sys.argv[1:4]
d = bytearray(open(src, "rb").read())
at = d.find(bytes([0x4C, 0x76, 0xBC, 0xAF, 0x27, 0x1C]))
t = at - 20
assert d[t + 12:at] == b"LvSetupC", "no configuration"
size = struct.unpack_from("<I", d, t)[0]
start = t - size
def reseal():
    t2 = d.find(b"LvSetupC") - 12
    s = struct.unpack_from("<I", d, t2)[0]
    struct.pack_into("<I", d, t2 + 8, zlib.crc32(bytes(d[t2 - s:t2 + 8])))
if kind == "short":
    del d[start:start + 2]
elif kind == "check":
    d[t + 8] ^= 0x01
elif kind == "version":
    struct.pack_into("<I", d, t + 4, 2)
    reseal()
elif kind == "program":
    i = d.find("tool".encode("utf-16-le"), start, t)
    assert i > 0, "no program record"
    d[i:i + 8] = "tolo".encode("utf-16-le")
    reseal()
elif kind == "byte":
    d[start + 3] ^= 0x20
open(dst, "wb").write(d)
PY
}

# ---- Native ----
n=$work/native
mkdir -p "$n/tree/bin" "$n/nosetup" "$n/tmp"
cat >"$n/tree/setup.exe" <<'SCRIPT'
#!/bin/sh
{ printf 'setup'; for a in "$@"; do printf '[%s]' "$a"; done; echo; } >>"$LV_RECORD"
for a in "$@"; do case $a in code=*) exit "${a#code=}" ;; esac; done
SCRIPT
cat >"$n/tree/bin/tool" <<'SCRIPT'
#!/bin/sh
{ printf 'tool'; for a in "$@"; do printf '[%s]' "$a"; done; echo; echo "dir=$(basename "$PWD")"; } >>"$LV_RECORD"
for a in "$@"; do case $a in code=*) exit "${a#code=}" ;; esac; done
SCRIPT
echo "data" >"$n/tree/data.txt"
echo "readme" >"$n/nosetup/readme.txt"
pack() { # OUT DIR OPTIONS...
  local out=$1 dir=$2
  shift 2
  "$lvpack" create -q --stub "$native" -o "$n/$out" "$@" "$dir" || fail "lvpack create $out $*"
  chmod +x "$n/$out"
}
pack plain "$n/tree"
pack setupcode "$n/tree" --exit-code setup
pack missing "$n/nosetup" --exit-code setup --no-setup
pack tool "$n/tree" --exit-code setup --run 'bin/tool fixed "two words"'
pack switches "$n/tree" --quiet-switch /S --quiet-switch /quiet --extract-switch /extract
record=$n/record
run_native() { # IMAGE ARGS...: sets code, err
  local image=$1
  shift
  rm -f "$record"
  err=$(cd "$n" && TMPDIR="$n/tmp" LV_RECORD="$record" "$n/$image" "$@" 2>&1 >/dev/null)
  code=$?
  [ -z "$(ls -A "$n/tmp")" ] || fail "native $image $*: left behind: $(ls "$n/tmp")"
}
expect() { # CODE LABEL
  [ "$code" -eq "$1" ] || fail "$2: exit code $code, expected $1 ${err:+($err)}"
}
recorded() { grep -qxF -- "$1" "$record" 2>/dev/null || fail "$2: recorded $(cat "$record" 2>/dev/null || echo nothing), expected $1"; }

run_native plain code=7 a
expect 0 "native, no configuration"
recorded "setup[code=7][a]" "native, no configuration"
for c in 0 7 200; do
  run_native setupcode "code=$c"
  expect "$c" "native --exit-code setup, setup exits $c"
done
run_native missing x
expect 2 "native --exit-code setup without setup.exe"
run_native tool code=5 "x y"
expect 5 "native --run"
recorded "tool[fixed][two words][code=5][x y]" "native --run"
grep -qx 'dir=cab[0-9a-f]\{8\}' "$record" && ! grep -q '^setup' "$record" || fail "native --run: $(cat "$record")"

mkdir -p "$n/full" && echo keep >"$n/full/mine.txt"
run_native switches /extract "$n/full"
expect 1 "native extract into a folder that holds a file"
grep -q "Error of Unpacking" <<<"$err" || fail "native: no failure message without the quiet switch: $err"
run_native switches /QUIET /extract "$n/full"
expect 1 "native quiet extract into a folder that holds a file"
[ -z "$err" ] || fail "native: a message with the quiet switch: $err"
[ "$(ls -A "$n/full")" = mine.txt ] && [ "$(cat "$n/full/mine.txt")" = keep ] || fail "native: the full folder was changed"
run_native switches /s code=0
expect 0 "native quiet run"
recorded "setup[/s][code=0]" "native quiet run: the switch is passed on"
run_native switches /extract "$n/new/inner"
expect 0 "native extract into a new folder"
[ -f "$n/new/inner/setup.exe" ] && [ -f "$n/new/inner/bin/tool" ] && [ ! -e "$record" ] ||
  fail "native extract into a new folder"
# A damaged archive: the folders that the run made are gone again.
python3 -c 'import sys
d = bytearray(open(sys.argv[1], "rb").read())
d[d.find(bytes([0x4C, 0x76, 0xBC, 0xAF, 0x27, 0x1C])) + 8] ^= 0xFF
open(sys.argv[2], "wb").write(d)' "$n/switches" "$n/switches-damaged" && chmod +x "$n/switches-damaged"
run_native switches-damaged /extract "$n/gone/inner"
expect 1 "native extract of a damaged archive"
[ ! -e "$n/gone" ] || fail "native extract of a damaged archive left $(find "$n/gone")"
mkdir "$n/empty"
run_native switches /extract "$n/empty" /S
expect 0 "native extract into an empty folder"
[ "$(cat "$n/empty/data.txt")" = data ] && [ ! -e "$record" ] || fail "native extract into an empty folder"
run_native switches /extract
expect 1 "native extract switch without a folder"

for kind in short check version program; do
  damage "$kind" "$n/tool" "$n/damaged-$kind" || fail "damage $kind"
  chmod +x "$n/damaged-$kind"
  run_native "damaged-$kind" code=0
  expect 1 "native damaged configuration ($kind)"
  [ ! -e "$record" ] || fail "native damaged configuration ($kind): a program ran"
  "$lvpack" test -q "$n/damaged-$kind" 2>/dev/null && fail "lvpack test accepts a damaged configuration ($kind)"
done
"$lvpack" test -q "$n/tool" || fail "lvpack test refuses a sound configuration"
if [ -x "$native_seams" ]; then
  "$lvpack" create -q --stub "$native_seams" -o "$n/seams" --exit-code setup "$n/tree" || fail "lvpack create seams"
  chmod +x "$n/seams"
  LV_SEAM=elevation run_native seams code=7
  expect 7 "native elevated setup with --exit-code setup"
  recorded "setup[code=7]" "native elevated setup"
  # A POSIX exit status keeps the low 8 bits of 1223.
  LV_SEAM=elevation,declined run_native seams code=7
  expect $((1223 % 256)) "native declined elevation with --exit-code setup"
fi
echo "native: exit codes, --run, quiet and extract switches, damaged configurations as expected"

# ---- Under Wine ----
[ -f "$win32" ] || { echo "PASS (native only: $win32 not built)"; exit 0; }
command -v wine >/dev/null || { echo "PASS (native only: wine not installed)"; exit 0; }
command -v i686-w64-mingw32-gcc >/dev/null || { echo "PASS (native only: no mingw compiler)"; exit 0; }
. "$here/wine_prefix.sh"
lv_wine_prefix "$prefix" || fail "could not make the Wine prefix $prefix"
w=$work/wine
mkdir -p "$w/tree/bin" "$w/nosetup"
i686-w64-mingw32-gcc -Os -s -o "$w/program.exe" "$here/configured_program.c" || fail "compile configured_program.c"
cp "$w/program.exe" "$w/tree/setup.exe"
cp "$w/program.exe" "$w/tree/bin/tool.exe"
printf '@echo off\r\necho cmd[%%*]>>"%%LV_RECORD%%"\r\nexit /b 5\r\n' >"$w/tree/run.cmd"
echo "data" >"$w/tree/data.txt"
echo "readme" >"$w/nosetup/readme.txt"
msi=
if command -v wixl >/dev/null; then
  echo "installed by the msi" >"$w/tree/payload.txt"
  cat >"$w/app.wxs" <<'WXS'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="lvsfx configuration test" Language="1033" Version="1.0.0"
           Manufacturer="lvsfx tests" UpgradeCode="5b0c1f0e-2d5a-4c36-9a43-1c5e0f6b7a21">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="app.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="lvsfx configuration test">
          <Component Id="Payload" Guid="0d3f3c1e-7d61-4b8e-a1f6-4a0f1f7c2b55">
            <File Id="Payload" Name="payload.txt" Source="payload.txt"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1"><ComponentRef Id="Payload"/></Feature>
  </Product>
</Wix>
WXS
  (cd "$w/tree" && wixl -o "$w/tree/app.msi" "$w/app.wxs") || fail "wixl"
  rm "$w/tree/payload.txt"
  msi=yes
fi
wpack() { # OUT DIR OPTIONS...
  local out=$1 dir=$2
  shift 2
  "$lvpack" create -q --stub "$win32" -o "$w/$out" "$@" "$dir" || fail "lvpack create $out $*"
}
wpack plain.exe "$w/tree"
wpack setupcode.exe "$w/tree" --exit-code setup
wpack missing.exe "$w/nosetup" --exit-code setup --no-setup
wpack tool.exe "$w/tree" --exit-code setup --run 'bin\tool.exe fixed "two words"'
wpack cmd.exe "$w/tree" --exit-code setup --run 'run.cmd fixed "two words"'
wpack switches.exe "$w/tree" --quiet-switch /S --extract-switch /extract
[ -n "$msi" ] && wpack msi.exe "$w/tree" --exit-code setup --run "app.msi /qn INSTALLDIR=\"$(WINEDEBUG=-all winepath -w "$w/installed")\""

temp=$(lv_wine_temp)
[ -n "$temp" ] && [ -d "$temp" ] || fail "no temporary folder in the prefix"
winpath() { WINEDEBUG=-all winepath -w "$1" 2>/dev/null; }
record=$w/record.txt
result=$w/result.txt
log=$w/relay.log
WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
  /d 'CreateWindowExA;CreateWindowExW;MessageBoxA;MessageBoxW;CreateProcessA;CreateProcessW' /f >/dev/null 2>&1 ||
  fail "reg add"
run_wine() { # IMAGE ARGS...: sets code (the whole exit code); the relay log holds the run's calls
  local image=$1 before after left
  shift
  rm -f "$record" "$result"
  before=$(cd "$temp" && ls -d cab* 2>/dev/null)
  LV_RECORD=$(winpath "$record") WINEDEBUG=-all,+relay wine "$w/program.exe" --launch "$(winpath "$result")" \
    "$(winpath "$w/$image")" "$@" >/dev/null 2>"$log"
  WINEDEBUG=-all wineserver -w
  code=$(tr -d '\r\n' <"$result" 2>/dev/null)
  [ -n "$code" ] || fail "Wine $image: no exit code"
  err=
  after=$(cd "$temp" && ls -d cab* 2>/dev/null)
  left=$(comm -13 <(printf '%s\n' $before | sort) <(printf '%s\n' $after | sort))
  [ -z "$left" ] || fail "Wine $image $*: left behind in $temp: $left"
}
called() { grep -aqE "Call [A-Za-z0-9]*\.$1\(" "$log"; }
wrecorded() { tr -d '\r' <"$record" 2>/dev/null | grep -qxF -- "$1" || fail "$2: recorded $(cat "$record" 2>/dev/null || echo nothing), expected $1"; }

run_wine plain.exe code=7 a
expect 0 "Wine, no configuration"
wrecorded "args=[code=7][a]" "Wine, no configuration"
for c in 0 7 3010; do
  run_wine setupcode.exe "code=$c"
  expect "$c" "Wine --exit-code setup, setup exits $c"
done
run_wine missing.exe
expect 2 "Wine --exit-code setup without setup.exe"
run_wine tool.exe code=9 "x y"
expect 9 "Wine --run an .exe under another name"
wrecorded "args=[fixed][two words][code=9][x y]" "Wine --run .exe"
tr -d '\r' <"$record" | grep -qE '^dir=.*\\cab[0-9a-f]{8}$' || fail "Wine --run .exe ran in $(cat "$record")"
run_wine cmd.exe "u v" w
expect 5 "Wine --run a .cmd"
wrecorded 'cmd[fixed "two words"  "u v" w]' "Wine --run .cmd"
grep -aiqE 'CreateProcess[AW]\([0-9a-f]* L?"[^"]*\\\\system32\\\\cmd\.exe"' "$log" || fail "Wine --run .cmd: cmd.exe not started from the system directory"
if [ -n "$msi" ]; then
  run_wine msi.exe
  expect 0 "Wine --run an .msi"
  grep -aiqE 'CreateProcess[AW]\([0-9a-f]* L?"[^"]*\\\\system32\\\\msiexec\.exe"' "$log" || fail "Wine --run .msi: msiexec.exe not started from the system directory"
  [ "$(tr -d '\r' <"$w/installed/payload.txt" 2>/dev/null)" = "installed by the msi" ] || fail "Wine --run .msi: nothing installed in $w/installed"
  WINEDEBUG=-all wine msiexec /x "$(winpath "$w/tree/app.msi")" /qn >/dev/null 2>&1
  WINEDEBUG=-all wineserver -w
fi

run_wine switches.exe code=0
expect 0 "Wine without the quiet switch"
called 'CreateWindowEx[AW]' || fail "Wine without the quiet switch: no window was made"
run_wine switches.exe /s code=0
expect 0 "Wine with the quiet switch"
called 'CreateWindowEx[AW]' && fail "Wine with the quiet switch: a window was made"
wrecorded "args=[/s][code=0]" "Wine quiet: the switch is passed on"
mkdir -p "$w/full" && echo keep >"$w/full/mine.txt"
run_wine switches.exe /extract "$(winpath "$w/full")"
expect 1 "Wine extract into a folder that holds a file"
called 'MessageBox[AW]' || fail "Wine: no failure box without the quiet switch"
run_wine switches.exe /extract "$(winpath "$w/full")" /S
expect 1 "Wine quiet extract into a folder that holds a file"
called 'MessageBox[AW]' && fail "Wine: a failure box with the quiet switch"
[ "$(ls -A "$w/full")" = mine.txt ] || fail "Wine: the full folder was changed"
run_wine switches.exe /extract "$(winpath "$w/new")\\inner"
expect 0 "Wine extract into a new folder"
[ -f "$w/new/inner/setup.exe" ] && [ -f "$w/new/inner/bin/tool.exe" ] && [ ! -e "$record" ] || fail "Wine extract into a new folder"
mkdir "$w/empty"
run_wine switches.exe /EXTRACT "$(winpath "$w/empty")"
expect 0 "Wine extract into an empty folder"
[ "$(tr -d '\r' <"$w/empty/data.txt")" = data ] || fail "Wine extract into an empty folder"

for kind in short program; do
  damage "$kind" "$w/tool.exe" "$w/damaged-$kind.exe" || fail "damage $kind"
  run_wine "damaged-$kind.exe" code=0
  expect 1 "Wine damaged configuration ($kind)"
  [ ! -e "$record" ] || fail "Wine damaged configuration ($kind): a program ran"
done
if [ -f "$win32_seams" ]; then
  "$lvpack" create -q --stub "$win32_seams" -o "$w/seams.exe" --exit-code setup "$w/tree" || fail "lvpack create seams.exe"
  LV_SEAM=elevation run_wine seams.exe code=3010
  expect 3010 "Wine elevated setup with --exit-code setup"
  wrecorded "args=[code=3010]" "Wine elevated setup"
  LV_SEAM=elevation,declined run_wine seams.exe code=3010
  expect 1223 "Wine declined elevation with --exit-code setup"
  [ ! -e "$record" ] || fail "Wine declined elevation: setup ran"
fi
echo "Wine: exit codes, --run (.exe, .cmd${msi:+, .msi}), quiet and extract switches, damaged configurations as expected"

# ---- Signed ----
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=lvsfx test signer' \
    -keyout "$w/key.pem" -out "$w/cert.pem" >/dev/null 2>&1 || fail "openssl"
  osslsigncode sign -certs "$w/cert.pem" -key "$w/key.pem" -n 'lvsfx test' -in "$w/tool.exe" \
    -out "$w/signed.exe" >/dev/null || fail "osslsigncode sign"
  osslsigncode verify -in "$w/signed.exe" -CAfile "$w/cert.pem" >/dev/null 2>&1 || fail "the signed installer does not verify"
  "$lvpack" test -q "$w/signed.exe" || fail "lvpack test refuses the signed installer"
  damage byte "$w/signed.exe" "$w/signed-changed.exe" || fail "damage byte"
  osslsigncode verify -in "$w/signed-changed.exe" -CAfile "$w/cert.pem" >/dev/null 2>&1 &&
    fail "a signed installer with one configuration byte changed still verifies"
  run_wine signed.exe code=4
  expect 4 "Wine signed installer"
  echo "signed: verifies, and fails with one configuration byte changed"
fi
echo "PASS"
