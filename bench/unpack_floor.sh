#!/usr/bin/env bash
# The per-file cost of unpacking: the stub beside the least that making the
# same tree costs (bench/unpack_floor.c), under Wine and natively.
#
# The input is a tree of many small files (LV_FLOOR_FILES regular files of
# at most LV_FLOOR_MAX_KB KiB from /usr/share, in their directories; names
# that differ in case alone dropped, and names outside ASCII, which an ANSI
# code page may not hold), packed once by lvpack at its default
# settings (LV_FLOOR_PACK_OPTIONS adds options) with a setup.exe for each
# platform that notes the moment it started, as in bench/stub_speed.sh; the
# archives are kept without their stubs and each run puts the current
# stubs in front of them, so that a new build of a stub is measured without
# packing again. From lvpack list --json of the installer the script writes
# the floor's plan (the installer's directories and files in its order,
# each directory before what it holds, with the stored sizes, times and
# attributes) and the files' contents in one data file, and an uncompressed
# tar of the same tree in the same order.
#
# Each round runs, in turn, so that a busy moment hits all alike (after one
# unmeasured round; figures are medians):
#   wine stub     lvsfx.exe under Wine, start to setup.exe running
#   wine floor    the Win32 floor under Wine, the same span
#   wine decode   the Win32 stub's reading and decoding of the installer
#                 alone (lvsfx-decode: every item tested, nothing written),
#                 the span it measures itself, entry to last item
#   native stub   the native lvsfx, the same span
#   native floor  the native floor, the same span
#   tar -xf       GNU tar unpacking the uncompressed tar, start to exit
#   decode        lvpack test of the native installer: the stub's reader and
#                 decoders over every item, nothing written (start to exit)
# and the script prints the medians and the ratios: wine stub / wine floor,
# wine stub / (wine floor + wine decode), native stub / (native floor +
# decode), native stub / tar -xf, with the machine's load before and after.
# Figures only: nothing passes or fails.
#
# Environment: LVPACK (default build/native/lvpack), LV_WIN32_STUB
# (build/win32/lvsfx.exe), LV_WIN32_DECODE (build/win32/lvsfx-decode.exe;
# its row is left out when there is none), LV_NATIVE_STUB
# (build/native/lvsfx),
# LV_FLOOR_DIR (build/bench-floor), LV_FLOOR_ROUNDS (5), LV_FLOOR_FILES
# (18000), LV_FLOOR_MAX_KB (64), LV_FLOOR_PACK_OPTIONS (none),
# LV_FLOOR_RUNS ("wine native": leave one out to time one platform only),
# LV_FLOOR_BEFORE_WIN32 and LV_FLOOR_BEFORE_NATIVE (another build of each
# stub, an earlier one, timed in the same rounds: "wine before", "native
# before").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lvpack=${LVPACK:-$root/build/native/lvpack}
stub=${LV_WIN32_STUB:-$root/build/win32/lvsfx.exe}
win_decode=${LV_WIN32_DECODE:-$root/build/win32/lvsfx-decode.exe}
native=${LV_NATIVE_STUB:-$root/build/native/lvsfx}
work=${LV_FLOOR_DIR:-$root/build/bench-floor}
rounds=${LV_FLOOR_ROUNDS:-5}
files=${LV_FLOOR_FILES:-18000}
max_kb=${LV_FLOOR_MAX_KB:-64}
pack_options=${LV_FLOOR_PACK_OPTIONS:-}
runs=${LV_FLOOR_RUNS:-wine native}
before_win=${LV_FLOOR_BEFORE_WIN32:-}
before_native=${LV_FLOOR_BEFORE_NATIVE:-}

for tool in wine wineboot wineserver tar cc python3 i686-w64-mingw32-gcc; do
  command -v "$tool" >/dev/null || { echo "unpack_floor: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
for f in "$lvpack" "$native"; do
  [ -x "$f" ] || { echo "unpack_floor: no $f (run scripts/build.sh)" >&2; exit 1; }
done
[ -f "$stub" ] || { echo "unpack_floor: no Win32 stub at $stub (run scripts/build.sh)" >&2; exit 1; }
wine_on=false native_on=false decode_on=false
[ -f "$win_decode" ] && decode_on=true
case " $runs " in *" wine "*) wine_on=true ;; esac
case " $runs " in *" native "*) native_on=true ;; esac

mkdir -p "$work"
work=$(cd "$work" && pwd)  # Wine is given absolute paths
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
. "$root/bench/wine_prefix.sh"
# Both native programs make their directories here (Wine's are in the
# prefix, on the same file system); see bench/stub_speed.sh for why Wine
# keeps its own.
native_tmp="$work/tmp"
mkdir -p "$native_tmp"

setup_win="$work/setup-win32.exe"
[ -f "$setup_win" ] || i686-w64-mingw32-gcc -Os -s -Wall -mwindows -o "$setup_win" "$root/bench/pack_bench_setup.c"
setup_native="$work/setup-native.sh"
cat >"$setup_native" <<'EOF'
#!/bin/sh
# Notes the moment it started, in nanoseconds since 1970.
date +%s%N >"$LV_BENCH_STAMP"
EOF
chmod +x "$setup_native"
floor_win="$work/unpack-floor.exe"
floor_native="$work/unpack-floor"
i686-w64-mingw32-gcc -O2 -s -Wall -mwindows -o "$floor_win" "$root/bench/unpack_floor.c"
cc -O2 -Wall -o "$floor_native" "$root/bench/unpack_floor.c"

# The archive's signature, which no stub holds (lvpack refuses one that does).
archive_offset() { LC_ALL=C grep -obUaP 'Lv\xbc\xaf\x27\x1c' "$1" | head -n 1 | cut -d: -f1; }

# What precedes the archive of a tiny installer made with the stub.
stub_part() { # stub, setup.exe, output
  local tiny="$work/tiny"
  rm -rf "$tiny" && mkdir -p "$tiny/tree"
  cp "$2" "$tiny/tree/setup.exe"
  "$lvpack" create -q --stub "$1" -o "$tiny/installer" "$tiny/tree"
  head -c "$(archive_offset "$tiny/installer")" "$tiny/installer" >"$3"
  rm -rf "$tiny"
}

# The plan, the data file and the tar of an installer's tree ($2): from
# the installer's own listing, so that the floor makes what the stub makes.
write_floor_input() { # installer, tree, output prefix
  "$lvpack" list --json "$1" | python3 -c '
import json, sys, os, datetime
tree, prefix = sys.argv[1], sys.argv[2]
items = json.load(sys.stdin)["items"]
epoch = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)
def filetime(text):
    if text is None:
        return 0
    when = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    delta = when - epoch
    return (delta.days * 86400 + delta.seconds) * 10000000 + delta.microseconds * 10
directories = {i["path"]: i for i in items if i["kind"] == "directory"}
made = set()
lines, names = [], []
def make(path):
    if path in made:
        return
    parent = os.path.dirname(path)
    if parent:
        make(parent)
    made.add(path)
    item = directories.get(path)
    lines.append("d %d %s" % (item["attributes"] if item else 16, path))
    names.append(path)
with open(prefix + ".data", "wb") as data:
    for item in items:
        path = item["path"]
        if item["kind"] == "directory":
            make(path)
            continue
        if item["anti"]:
            continue
        parent = os.path.dirname(path)
        if parent:
            make(parent)
        lines.append("f %d %d %d %s" % (item["attributes"], item["size"], filetime(item["modified"]), path))
        names.append(path)
        with open(os.path.join(tree, path), "rb") as f:
            data.write(f.read())
with open(prefix + ".plan", "w", encoding="utf-8") as plan:
    plan.write("".join(l + "\n" for l in lines))
with open(prefix + ".names", "w", encoding="utf-8") as listing:
    listing.write("".join(n + "\n" for n in names))
' "$2" "$3"
  tar -cf "$3.tar" --no-recursion -C "$2" -T "$3.names"
}

input="$work/input-$files-$max_kb"
if [ ! -f "$input/ready" ]; then
  rm -rf "$input"
  mkdir -p "$input/data"
  # Listed in full first: a pipe cut short by head would fail the script.
  (cd /usr/share && find . -type f -size -$((max_kb + 1))k) | LC_ALL=C sort |
    LC_ALL=C grep -v '[^ -~]' | awk '{ l = tolower($0); if (!(l in seen)) { seen[l] = 1; print } }' >"$input/all-files"
  head -n "$files" "$input/all-files" >"$input/files"
  (cd /usr/share && tar -cf - -T "$input/files" --dereference) | tar -xf - -C "$input/data"
  for platform in win32 native; do
    rm -rf "$input/$platform"
    mkdir -p "$input/$platform"
    cp -r "$input/data" "$input/$platform/tree"
    setup=$setup_win packer=$stub
    [ $platform = native ] && setup=$setup_native packer=$native
    cp "$setup" "$input/$platform/tree/setup.exe"
    # shellcheck disable=SC2086
    "$lvpack" create -q $pack_options --stub "$packer" -o "$input/packed.tmp" "$input/$platform/tree"
    tail -c +$(($(archive_offset "$input/packed.tmp") + 1)) "$input/packed.tmp" >"$input/archive-$platform"
    write_floor_input "$input/packed.tmp" "$input/$platform/tree" "$input/floor-$platform"
    rm -f "$input/packed.tmp"
  done
  touch "$input/ready"
fi
stub_size=$(stat -c %s "$stub")  # as timed, should a build replace it meanwhile
stub_part "$stub" "$setup_win" "$work/stub-win32"
stub_part "$native" "$setup_native" "$work/stub-native"
cat "$work/stub-win32" "$input/archive-win32" >"$input/win32.exe"
cat "$work/stub-native" "$input/archive-native" >"$input/native.run"
chmod +x "$input/win32.exe" "$input/native.run"
if [ -n "$before_win" ]; then
  stub_part "$before_win" "$setup_win" "$work/stub-before-win32"
  cat "$work/stub-before-win32" "$input/archive-win32" >"$input/before-win32.exe"
fi
if [ -n "$before_native" ]; then
  stub_part "$before_native" "$setup_native" "$work/stub-before-native"
  cat "$work/stub-before-native" "$input/archive-native" >"$input/before-native.run"
  chmod +x "$input/before-native.run"
fi

now_ns() { date +%s%N; }
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
stamp="$work/stamp.txt"
# Seconds from $1 (ns since 1970) to the stamp setup.exe wrote.
since_wine() {
  [ -s "$stamp" ] || { echo "unpack_floor: setup.exe did not run under Wine ($2)" >&2; exit 1; }
  awk -v s="$1" -v r="$(tr -d '\r\n' <"$stamp")" 'BEGIN { printf "%.3f\n", (r - 116444736000000000) / 1e7 - s / 1e9 }'
}
since_native() {
  [ -s "$stamp" ] || { echo "unpack_floor: setup.exe did not run natively ($2)" >&2; exit 1; }
  awk -v s="$1" -v r="$(cat "$stamp")" 'BEGIN { printf "%.3f\n", (r - s) / 1e9 }'
}
# A directory left by an interrupted run would make the floor fail.
find "$WINEPREFIX/drive_c/users" -maxdepth 6 -type d -name lvfloor -prune -exec rm -rf {} + 2>/dev/null || true
rm -rf "$native_tmp/lvfloor"
wine_floor_dir=""
run_wine_stub() { # installer (default: the stub's)
  rm -f "$stamp"
  local start
  start=$(now_ns)
  LV_BENCH_STAMP=$(winpath "$stamp") wine "${1:-$input/win32.exe}" >/dev/null 2>&1 || true
  since_wine "$start" stub
}
run_wine_floor() {
  rm -f "$stamp"
  [ -n "$wine_floor_dir" ] && rm -rf "$wine_floor_dir"
  local start
  start=$(now_ns)
  LV_BENCH_STAMP=$(winpath "$stamp") LV_FLOOR_PLAN=$(winpath "$input/floor-win32.plan") \
    LV_FLOOR_DATA=$(winpath "$input/floor-win32.data") LV_FLOOR_NAME=lvfloor \
    wine "$floor_win" >/dev/null 2>&1 || true
  since_wine "$start" floor
  if [ -z "$wine_floor_dir" ]; then
    wine_floor_dir=$(find "$WINEPREFIX/drive_c/users" -maxdepth 6 -type d -name lvfloor | head -n 1)
  fi
  rm -rf "$wine_floor_dir"
}
# The decoder writes its own microseconds into the stamp file.
run_wine_decode() {
  rm -f "$stamp"
  LV_BENCH_STAMP=$(winpath "$stamp") LV_DECODE_INSTALLER=$(winpath "$input/win32.exe") \
    wine "$win_decode" >/dev/null 2>&1 || { echo "unpack_floor: lvsfx-decode failed under Wine" >&2; exit 1; }
  awk -v us="$(cat "$stamp")" 'BEGIN { printf "%.3f\n", us / 1e6 }'
}
run_native_stub() { # installer (default: the stub's)
  rm -f "$stamp"
  local start
  start=$(now_ns)
  TMPDIR=$native_tmp LV_BENCH_STAMP="$stamp" "${1:-$input/native.run}" >/dev/null 2>&1 || true
  since_native "$start" stub
}
run_native_floor() {
  rm -f "$stamp"
  rm -rf "$native_tmp/lvfloor"
  local start
  start=$(now_ns)
  TMPDIR=$native_tmp LV_BENCH_STAMP="$stamp" LV_FLOOR_PLAN="$input/floor-native.plan" \
    LV_FLOOR_DATA="$input/floor-native.data" LV_FLOOR_NAME=lvfloor "$floor_native" || true
  since_native "$start" floor
  rm -rf "$native_tmp/lvfloor"
}
run_tar() {
  local out="$native_tmp/tar-out" start end
  rm -rf "$out"
  mkdir -p "$out"
  start=$(now_ns)
  tar -xf "$input/floor-native.tar" -C "$out"
  end=$(now_ns)
  rm -rf "$out"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}
run_decode() {
  local start end
  start=$(now_ns)
  "$lvpack" test -q "$input/native.run" >/dev/null
  end=$(now_ns)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)]; else print "-" }'; }

rm -f "$work"/times-*
round() { # file suffix, or /dev/null for the unmeasured round
  local out=$1
  if $wine_on; then
    run_wine_stub >>"${out/@/wine-stub}"
    run_wine_floor >>"${out/@/wine-floor}"
    ! $decode_on || run_wine_decode >>"${out/@/wine-decode}"
    [ -z "$before_win" ] || run_wine_stub "$input/before-win32.exe" >>"${out/@/wine-before}"
  fi
  if $native_on; then
    run_native_stub >>"${out/@/native-stub}"
    run_native_floor >>"${out/@/native-floor}"
    [ -z "$before_native" ] || run_native_stub "$input/before-native.run" >>"${out/@/native-before}"
    run_tar >>"${out/@/tar}"
    run_decode >>"${out/@/decode}"
  fi
}
round "$work/warm-@"
rm -f "$work"/warm-*
for ((r = 0; r < rounds; r++)); do round "$work/times-@"; done

m() { if [ -f "$work/times-$1" ]; then median <"$work/times-$1"; else echo -; fi; }
ws=$(m wine-stub) wf=$(m wine-floor) ns=$(m native-stub) nf=$(m native-floor) ts=$(m tar) ds=$(m decode)
wb=$(m wine-before) nb=$(m native-before) wd=$(m wine-decode)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
plus() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.3f", a + b }'; }
count_files=$(grep -c '^f' "$input/floor-native.plan")
count_dirs=$(grep -c '^d' "$input/floor-native.plan")
echo "tree: $count_files files, $count_dirs directories, $(stat -c %s "$input/floor-native.data") bytes;" \
  "archive $(stat -c %s "$input/archive-native") bytes"
best() { if [ -f "$work/times-$1" ]; then sort -n "$work/times-$1" | head -n 1; else echo -; fi; }
line() { printf '%-14s %9s %9s\n' "$1" "$2" "$(best "$3")"; }
printf '%-14s %9s %9s\n' run "median s" "best s"
line "wine stub" "$ws" wine-stub
line "wine floor" "$wf" wine-floor
! $decode_on || line "wine decode" "$wd" wine-decode
[ -z "$before_win" ] || line "wine before" "$wb" wine-before
line "native stub" "$ns" native-stub
line "native floor" "$nf" native-floor
[ -z "$before_native" ] || line "native before" "$nb" native-before
line "tar -xf" "$ts" tar
line "decode" "$ds" decode
echo
echo "wine stub / wine floor:                $(ratio "$ws" "$wf")"
! $decode_on || echo "wine stub / (wine floor + wine decode): $(ratio "$ws" "$(plus "$wf" "$wd")")"
echo "native stub / (native floor + decode): $(ratio "$ns" "$(plus "$nf" "$ds")")"
echo "native stub / native floor:            $(ratio "$ns" "$nf")"
echo "native stub / tar -xf:                 $(ratio "$ns" "$ts")"
[ -z "$before_win" ] || echo "wine before / wine floor:              $(ratio "$wb" "$wf")"
[ -z "$before_native" ] ||
  echo "native before / (native floor + decode): $(ratio "$nb" "$(plus "$nf" "$ds")")"
echo
echo "medians of $rounds rounds; load before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "stub: $stub $stub_size bytes"
rm -f "$work"/times-*
