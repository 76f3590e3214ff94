# The form of lvsfx.exe: PE32 for i386, GUI subsystem, and no DLL beyond
# kernel32, user32 and msvcrt: KnownDLLs, which Windows always takes from
# its system directory, so none can be planted beside the installer (the
# stub loads the common controls from the system directory itself), and
# none of the test seams of the stub's test build. Address-space
# randomisation and no-execute data stay on: the image keeps its base
# relocations, and no section is both writable and executable.
# Usage: stub_image_test.sh STUB
set -u
stub=$1
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$stub" ] || { echo "skipped: $stub not built"; exit 77; }
objdump=i686-w64-mingw32-objdump
command -v $objdump >/dev/null || { echo "skipped: $objdump not installed"; exit 77; }
headers=$($objdump -p "$stub") || fail "not an image objdump can read"
echo "size: $(stat -c %s "$stub") bytes"
printf '%s\n' "$headers" | grep -q '^Magic[[:space:]]*010b' || fail "not PE32"
$objdump -f "$stub" | grep -q 'architecture: i386' || fail "not i386"
printf '%s\n' "$headers" | grep -q '^Subsystem[[:space:]]*00000002' || fail "not the GUI subsystem"
dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "imports:" $dlls
for dll in $dlls; do
  case $dll in
    kernel32.dll | user32.dll | msvcrt.dll) ;;
    *) fail "imports $dll" ;;
  esac
done
printf '%s\n' "$headers" | grep -q 'DYNAMIC_BASE' || fail "no DYNAMIC_BASE"
printf '%s\n' "$headers" | grep -q 'NX_COMPAT' || fail "no NX_COMPAT"
printf '%s\n' "$headers" | grep -Eq '^Entry 5 [0-9a-f]{8} 0*[1-9a-f][0-9a-f]* Base Relocation' ||
  fail "no base relocations"
printf '%s\n' "$headers" | grep -Eq '^Entry 1 0*[1-9a-f][0-9a-f]* 0*[1-9a-f][0-9a-f]* Import Directory' ||
  fail "no import directory"
$objdump -h "$stub" | grep -A1 -E '^ +[0-9]+ ' | grep 'CODE' | grep -qv 'READONLY' &&
  fail "a section is both writable and executable"
# The test seams live only in the test build lvsfx_seams.exe.
grep -aq LV_SEAM "$stub" && fail "the stub holds the test seams"
echo "PASS"
