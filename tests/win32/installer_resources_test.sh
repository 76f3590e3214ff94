# Installers with icon, version information and execution level, checked
# by readers that are not ours: python3-pefile (tree, icon group, strings,
# fixed versions, manifest, checksum), icoutils' wrestool and osslsigncode
# (the checksum before and after signing). The same options under
# SOURCE_DATE_EPOCH give the same bytes twice; a bad icon file or version
# key is refused and writes nothing. Under Wine, setup.exe reads the
# installer's version information and icon through the system's own calls,
# with each execution level, and once more after signing.
# Usage: installer_resources_test.sh STUB LVPACK PREFIX
set -u
stub=$1
lvpack=$2
prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$stub" ] || { echo "skipped: $stub not built"; exit 77; }
[ -x "$lvpack" ] || { echo "skipped: $lvpack not built"; exit 77; }
$python -c 'import pefile' 2>/dev/null || { echo "skipped: python3-pefile not installed"; exit 77; }
command -v wrestool >/dev/null || { echo "skipped: icoutils not installed"; exit 77; }

work=$(mktemp -d)
trap '[ -n "${LV_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
mkdir "$work/tree"
echo "placeholder" > "$work/tree/setup.exe"
echo "data" > "$work/tree/data.txt"
$python "$here/check_resources.py" make-ico "$work/app.ico"
info=("ProductName=Lorvat Demo" "CompanyName=Lorvat Tools" "FileDescription=Demo installer"
  "FileVersion=1.2.3" "ProductVersion=2024.5 beta" "LegalCopyright=(c) 2024 Lorvat, ünicode"
  "OriginalFilename=demo-setup.exe" "InternalName=demo" "Comments=test build" "LegalTrademarks=Lorvat(tm)"
  "PrivateBuild=built by the tests" "SpecialBuild=for the tests")
args=(--icon "$work/app.ico" --execution-level highestAvailable)
for pair in "${info[@]}"; do args+=(--version-info "$pair"); done

pack() { # OUTPUT TREE ARGS...
  local out=$1 tree=$2
  shift 2
  SOURCE_DATE_EPOCH=1700000000 "$lvpack" create -q --stub "$stub" -o "$out" "$@" "$tree"
}

# Every option, and none: a manifest is always there.
pack "$work/full.exe" "$work/tree" "${args[@]}" || fail "lvpack create with every option"
$python "$here/check_resources.py" check "$work/full.exe" "$work/app.ico" highestAvailable "${info[@]}" ||
  fail "pefile check of full.exe"
pack "$work/plain.exe" "$work/tree" || fail "lvpack create without options"
$python "$here/check_resources.py" check "$work/plain.exe" "" asInvoker || fail "pefile check of plain.exe"
"$lvpack" test -q "$work/full.exe" || fail "lvpack test full.exe"

listed=$(wrestool -l "$work/full.exe") || fail "wrestool -l"
echo "$listed"
for type in 3 14 16 24; do
  grep -q -- "--type=$type " <<<"$listed" || fail "wrestool lists no resource of type $type"
done

pack "$work/again.exe" "$work/tree" "${args[@]}" || fail "second lvpack create"
cmp -s "$work/full.exe" "$work/again.exe" || fail "the same options gave different bytes"

# Refusals: nothing is written.
printf 'not an icon' > "$work/bad.ico"
out=$(pack "$work/refused.exe" "$work/tree" --icon "$work/bad.ico" 2>&1)
[ $? -eq 1 ] || fail "a bad icon file was not refused with exit code 1"
grep -q "is not a valid .ico file" <<<"$out" || fail "bad icon message: $out"
out=$(pack "$work/refused.exe" "$work/tree" --version-info Vendor=x 2>&1)
[ $? -eq 2 ] || fail "an unknown version key was not refused with exit code 2"
grep -q "unknown key 'Vendor'" <<<"$out" || fail "unknown key message: $out"
[ ! -e "$work/refused.exe" ] || fail "a refused run wrote its output"

# The checksum before and after signing.
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  verified=$(osslsigncode verify -in "$work/full.exe" 2>&1)
  grep -qi "invalid PE checksum" <<<"$verified" && fail "osslsigncode: $verified"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=lvsfx test signer' \
    -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 || fail "openssl req"
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Lorvat Demo" \
    -in "$work/full.exe" -out "$work/signed.exe" >/dev/null || fail "osslsigncode sign"
  verified=$(osslsigncode verify -in "$work/signed.exe" -CAfile "$work/cert.pem" 2>&1) ||
    fail "osslsigncode verify: $verified"
  grep -qi "invalid PE checksum\|MISMATCH" <<<"$verified" && fail "osslsigncode verify: $verified"
  "$lvpack" test -q "$work/signed.exe" || fail "lvpack test signed.exe"
  echo "signed installer verifies"
else
  echo "note: osslsigncode or openssl missing, signing not checked"
fi

# Under Wine, the system's own readers.
command -v wine >/dev/null || { echo "PASS (Wine not installed: runs not checked)"; exit 0; }
command -v i686-w64-mingw32-gcc >/dev/null || { echo "PASS (no mingw compiler: runs not checked)"; exit 0; }
. "$here/wine_prefix.sh"
lv_wine_prefix "$prefix" || fail "could not make the Wine prefix $prefix"
mkdir "$work/probe"
i686-w64-mingw32-gcc -Os -s -o "$work/probe/setup.exe" "$here/resource_probe.c" -lversion ||
  fail "compile resource_probe.c"
record="$work/record.txt"
for level in asInvoker highestAvailable requireAdministrator; do
  pack "$work/$level.exe" "$work/probe" "${args[@]}" --execution-level $level || fail "lvpack create $level"
  rm -f "$record"
  LV_RESOURCE_RECORD=$(WINEDEBUG=-all winepath -w "$record" 2>/dev/null) \
    WINEDEBUG=-all wine "$work/$level.exe" "$(WINEDEBUG=-all winepath -w "$work/$level.exe" 2>/dev/null)" >/dev/null 2>&1
  code=$?
  WINEDEBUG=-all wineserver -w
  [ "$code" -eq 0 ] || fail "$level: exit code $code"
  [ -f "$record" ] || fail "$level: setup.exe did not run"
done
tr -d '\r' <"$record" >"$record.txt"
cat "$record.txt"
expected=("FixedFileVersion=1.2.3.0" "FixedProductVersion=0.0.0.0" "IconGroupImages=2" "IconLoaded=1")
for pair in "${info[@]}"; do
  case $pair in *ü*) continue ;; esac  # the ANSI call gives the code page's form
  expected+=("$pair")
done
for line in "${expected[@]}"; do
  grep -qxF "$line" "$record.txt" || fail "setup.exe did not read $line"
done

# Signed last, the installer still runs, and setup.exe still reads it.
if [ -f "$work/cert.pem" ]; then
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Lorvat Demo" \
    -in "$work/asInvoker.exe" -out "$work/signed-run.exe" >/dev/null || fail "osslsigncode sign"
  rm -f "$record"
  LV_RESOURCE_RECORD=$(WINEDEBUG=-all winepath -w "$record" 2>/dev/null) \
    WINEDEBUG=-all wine "$work/signed-run.exe" "$(WINEDEBUG=-all winepath -w "$work/signed-run.exe" 2>/dev/null)" >/dev/null 2>&1
  code=$?
  WINEDEBUG=-all wineserver -w
  [ "$code" -eq 0 ] || fail "signed: exit code $code"
  tr -d '\r' <"$record" | grep -qxF "FixedFileVersion=1.2.3.0" || fail "signed: setup.exe did not read the version"
  echo "the signed installer runs and its setup.exe reads its version"
fi
echo "PASS"
