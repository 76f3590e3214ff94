#!/usr/bin/env bash
# Unpacking speed of the shipped stub: lvsfx.exe under Wine beside the
# native lvsfx and liblzma (xz) decoding the same data natively.
#
# Three inputs, each packed once with lvpack at its default settings (and
# kept in the work directory for the next run): one large x86 file (the
# i386 Windows DLLs of wine32, concatenated), one large text file
# (decompressed documentation and headers, concatenated) and a tree of many
# small files (from /usr/share/doc). Each input is packed twice, with the
# same payload and a setup.exe for each platform: a PE program for Wine
# and a shell script for the native stub; both only note the moment they
# started. xz codes the same data with the dictionary and literal settings
# that lvpack uses (the x86 file with its x86 branch filter, the tree as a
# tar archive) and decodes it single-threaded into files in the same
# directory as the stubs' temporary directories.
#
# The time of a stub is from its start to setup.exe running (it has then
# unpacked everything); that of xz from its start to its exit (the tree
# through tar). Rounds run them in turn, so that a busy moment of the
# machine hits all alike, after one unmeasured round; the figures are
# medians. For each input the script prints the three times, the ratio
# lvsfx.exe under Wine / liblzma native (below 1.0: the stub is faster)
# and the same ratio less the fixed start of an installer that holds
# setup.exe alone. That installer runs in every round as well, so that the
# start taken off an input's time was timed in the same minutes (Wine's
# start swings by several times between moments of the machine); line
# "empty" gives its medians over all rounds, and the last line the size of
# the stub. Figures only: nothing here passes or fails.
#
# Environment: LVPACK (default build/native/lvpack), LV_WIN32_STUB
# (build/win32/lvsfx.exe), LV_NATIVE_STUB (build/native/lvsfx),
# LV_SPEED_DIR (build/bench-speed), LV_SPEED_ROUNDS (5), LV_SPEED_X86_MB
# (64), LV_SPEED_TEXT_MB (64), LV_SPEED_TREE_FILES (3000),
# LV_SPEED_INPUTS ("x86 text tree").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lvpack=${LVPACK:-$root/build/native/lvpack}
stub=${LV_WIN32_STUB:-$root/build/win32/lvsfx.exe}
native=${LV_NATIVE_STUB:-$root/build/native/lvsfx}
work=${LV_SPEED_DIR:-$root/build/bench-speed}
rounds=${LV_SPEED_ROUNDS:-5}
x86_mb=${LV_SPEED_X86_MB:-64}
text_mb=${LV_SPEED_TEXT_MB:-64}
tree_files=${LV_SPEED_TREE_FILES:-3000}
inputs=${LV_SPEED_INPUTS:-x86 text tree}

for tool in wine wineboot wineserver xz tar i686-w64-mingw32-gcc; do
  command -v "$tool" >/dev/null || { echo "stub_speed: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
for f in "$lvpack" "$native"; do
  [ -x "$f" ] || { echo "stub_speed: no $f (run scripts/build.sh)" >&2; exit 1; }
done
[ -f "$stub" ] || { echo "stub_speed: no Win32 stub at $stub (run scripts/build.sh)" >&2; exit 1; }

mkdir -p "$work"
work=$(cd "$work" && pwd)  # Wine is given absolute paths
. "$root/bench/wine_prefix.sh"
# The native stub makes its temporary directory here, beside xz's output
# (Wine's is in the prefix, on the same file system). Only the native stub
# is given it: Wine run with another TMPDIR does not find the running wine
# server and starts one of its own each time, which costs seconds a run.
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

# Concatenates files (paths on stdin) into $1 until it holds $2 MiB.
concatenate() {
  local out=$1 bytes=$(($2 * 1048576))
  : >"$out"
  while read -r f; do
    case $f in
      *.gz) gzip -dc "$f" 2>/dev/null >>"$out" || true ;;
      *) cat "$f" >>"$out" ;;
    esac
    [ "$(stat -c %s "$out")" -ge "$bytes" ] && break
  done
  truncate -s "$bytes" "$out"
}

# Makes the payload of an input in $work/$1 once; prints its directory.
prepare_input() {
  local name=$1 dir="$work/input-$1-$2"
  if [ ! -f "$dir.ready" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/data"
    case $name in
      x86) find /usr/lib/i386-linux-gnu/wine/i386-windows -name '*.dll' -type f | sort |
             concatenate "$dir/data/code.dll" "$2" ;;
      text) { find /usr/share/doc -name '*.gz' -type f | sort; find /usr/include -name '*.h' -type f | sort; } |
              concatenate "$dir/data/text.txt" "$2" ;;
      tree)
        # Regular files only, names that differ in case alone dropped (one
        # name on Windows).
        (cd /usr/share/doc && find . -type f | sort | awk '{ l = tolower($0); if (!(l in seen)) { seen[l] = 1; print } }' |
           head -n "$2" | tar -cf - -T - --dereference) | tar -xf - -C "$dir/data"
        ;;
    esac
    touch "$dir.ready"
  fi
  echo "$dir"
}

now_ns() { date +%s%N; }

# The offset of the archive in an installer: its signature, which no stub
# holds (lvpack refuses one that does).
archive_offset() { LC_ALL=C grep -obUaP 'Lv\xbc\xaf\x27\x1c' "$1" | head -n 1 | cut -d: -f1; }

# The stub as lvpack puts it in front of an archive (a Windows stub gets a
# resource section): what precedes the archive of a tiny installer.
stub_part() { # stub, setup.exe, output
  local tiny="$work/tiny"
  rm -rf "$tiny" && mkdir -p "$tiny/tree"
  cp "$2" "$tiny/tree/setup.exe"
  "$lvpack" create -q --stub "$1" -o "$tiny/installer" "$tiny/tree"
  head -c "$(archive_offset "$tiny/installer")" "$tiny/installer" >"$3"
  rm -rf "$tiny"
}

# Packs the input for both stubs and codes it with xz, once. The archives
# are kept without their stubs, and each run puts the current stubs in
# front of them, so that a new build of a stub is measured without packing
# again. (The checksum lvpack writes into a Windows installer's header then
# no longer matches; nothing checks it for a program.)
pack_input() {
  local name=$1 dir=$2
  if [ ! -f "$dir/packed.ready" ]; then
    mkdir -p "$dir/win32" "$dir/native"
    rm -rf "$dir/win32/tree" "$dir/native/tree"
    cp -r "$dir/data" "$dir/win32/tree"
    cp -r "$dir/data" "$dir/native/tree"
    cp "$setup_win" "$dir/win32/tree/setup.exe"
    cp "$setup_native" "$dir/native/tree/setup.exe"
    local platform packer
    for platform in win32 native; do
      packer=$stub
      [ $platform = native ] && packer=$native
      "$lvpack" create -q --stub "$packer" -o "$dir/packed.tmp" "$dir/$platform/tree"
      tail -c +$(($(archive_offset "$dir/packed.tmp") + 1)) "$dir/packed.tmp" >"$dir/archive-$platform"
      rm -f "$dir/packed.tmp"
    done
    # The settings lvpack uses: its level-9 dictionary; text with four
    # literal context bits and no position bits; x86 code through a
    # branch filter.
    local dict=120MiB
    case $name in
      x86) xz -T1 -c --x86 --lzma2=preset=9,dict=$dict "$dir/data/code.dll" >"$dir/data.xz" ;;
      text) xz -T1 -c --lzma2=preset=9,dict=$dict,lc=4,lp=0,pb=0 "$dir/data/text.txt" >"$dir/data.xz" ;;
      tree) tar -cf - -C "$dir/data" . | xz -T1 -c --lzma2=preset=9,dict=$dict >"$dir/data.xz" ;;
    esac
    touch "$dir/packed.ready"
  fi
  cat "$work/stub-win32" "$dir/archive-win32" >"$dir/win32.exe"
  cat "$work/stub-native" "$dir/archive-native" >"$dir/native.run"
  chmod +x "$dir/win32.exe" "$dir/native.run"
}

# Each prints the seconds from its start to the point measured.
run_wine() {
  local stamp="$work/stamp.txt"
  rm -f "$stamp"
  local start
  start=$(now_ns)
  LV_BENCH_STAMP="Z:${stamp//\//\\}" wine "$1/win32.exe" >/dev/null 2>&1
  [ -s "$stamp" ] || { echo "stub_speed: $1/win32.exe did not start setup.exe" >&2; exit 1; }
  # The stamp is a FILETIME: 100 ns units since 1601.
  awk -v s="$start" -v r="$(tr -d '\r\n' <"$stamp")" 'BEGIN { printf "%.3f\n", (r - 116444736000000000) / 1e7 - s / 1e9 }'
}
run_native() {
  local stamp="$work/stamp.txt"
  rm -f "$stamp"
  local start
  start=$(now_ns)
  TMPDIR=$native_tmp LV_BENCH_STAMP="$stamp" "$1/native.run" >/dev/null 2>&1
  [ -s "$stamp" ] || { echo "stub_speed: $1/native.run did not start setup.exe" >&2; exit 1; }
  awk -v s="$start" -v r="$(cat "$stamp")" 'BEGIN { printf "%.3f\n", (r - s) / 1e9 }'
}
run_xz() {
  local out="$native_tmp/xz-out" start end
  rm -rf "$out"
  mkdir -p "$out"
  start=$(now_ns)
  if [ "$2" = tree ]; then
    xz -T1 -dc "$1/data.xz" | tar -xf - -C "$out"
  else
    xz -T1 -dc "$1/data.xz" >"$out/data"
  fi
  end=$(now_ns)
  rm -rf "$out"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}

stub_part "$stub" "$setup_win" "$work/stub-win32"
stub_part "$native" "$setup_native" "$work/stub-native"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# The fixed part of a run: an installer that holds setup.exe alone. Under
# Wine that is the start of a GUI process with a window, which Wine makes
# far slower than Windows does (fonts, the desktop connection), and then
# the start of setup.exe; the "less start" ratio takes it off the stub's
# time, leaving what the stub's unpacking costs beside liblzma's.
empty="$work/input-empty"
rm -rf "$empty" && mkdir -p "$empty/win32/tree" "$empty/native/tree"
cp "$setup_win" "$empty/win32/tree/setup.exe"
cp "$setup_native" "$empty/native/tree/setup.exe"
"$lvpack" create -q --stub "$stub" -o "$empty/win32.exe" "$empty/win32/tree"
"$lvpack" create -q --stub "$native" -o "$empty/native.run" "$empty/native/tree"
rm -f "$work"/times-*
run_wine "$empty" >/dev/null

printf '%-5s %7s %10s %10s %8s %8s %8s %6s %6s\n' input "MiB" "archive" "xz" "wine s" "native s" "xz s" "ratio" "less start"
for name in $inputs; do
  case $name in
    x86) amount=$x86_mb ;;
    text) amount=$text_mb ;;
    tree) amount=$tree_files ;;
    *) echo "stub_speed: unknown input $name" >&2; exit 2 ;;
  esac
  dir=$(prepare_input "$name" "$amount")
  pack_input "$name" "$dir"
  rm -f "$work"/times-*
  run_wine "$dir" >/dev/null
  run_native "$dir" >/dev/null
  run_xz "$dir" "$name" >/dev/null
  for ((r = 0; r < rounds; r++)); do
    run_wine "$dir" >>"$work/times-wine"
    run_native "$dir" >>"$work/times-native"
    run_xz "$dir" "$name" >>"$work/times-xz"
    run_wine "$empty" | tee -a "$work/times-empty-wine" >>"$work/times-all-empty-wine"
    run_native "$empty" >>"$work/times-all-empty-native"
  done
  wine_s=$(median <"$work/times-wine")
  native_s=$(median <"$work/times-native")
  xz_s=$(median <"$work/times-xz")
  start_wine=$(median <"$work/times-empty-wine")
  printf '%-5s %7.1f %10s %10s %8s %8s %8s %6s %6s\n' "$name" "$(du -sb "$dir/data" | awk '{ print $1 / 1048576 }')" \
    "$(stat -c %s "$dir/archive-win32")" "$(stat -c %s "$dir/data.xz")" "$wine_s" "$native_s" "$xz_s" \
    "$(awk -v a="$wine_s" -v b="$xz_s" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="$wine_s" -v s="$start_wine" -v b="$xz_s" 'BEGIN { printf "%.2f", (a - s) / b }')"
  rm -f "$work/times-wine" "$work/times-native" "$work/times-xz" "$work/times-empty-wine"
done
printf '%-5s %7s %10s %10s %8s %8s %8s %6s %6s\n' empty - - - \
  "$(median <"$work/times-all-empty-wine")" "$(median <"$work/times-all-empty-native")" - - -
rm -f "$work"/times-*
echo
echo "archive, xz: coded bytes; times: medians of $rounds rounds; ratio = lvsfx.exe under Wine / liblzma native (xz);"
echo "less start = (lvsfx.exe under Wine - the empty installer's time under Wine in the same rounds) / liblzma native (xz)"
echo "stub: $stub $(stat -c %s "$stub") bytes"
