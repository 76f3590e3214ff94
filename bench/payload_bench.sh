#!/usr/bin/env bash
# Three payloads, two packers, one table: lvpack beside the installer
# system of Debian's nsis package on code, text and a tree of many small
# files, with build time, peak memory, size and time to setup.exe.
#
# Payloads (made once in the work directory):
#   code   the 32-bit Windows DLLs and EXEs that wine32 installs, by name,
#          up to LV_BENCH_CODE_MB MiB
#   text   documentation (/usr/share/doc, .gz files unpacked) and C headers
#          (/usr/include), up to LV_BENCH_TEXT_MB MiB
#   small  LV_BENCH_SMALL_FILES files of at most 16 KiB from /usr/share
#          and /usr/include (text, icons, message catalogues, data)
# Each payload gets a setup.exe that only notes the moment it started
# (pack_bench_setup.c for Windows, a shell script for the native stub);
# names that differ in case alone are dropped (one name on Windows).
#
# Builds: lvpack at its default settings (LV_BENCH_LVPACK_ARGS adds
# options) and makensis, solid LZMA with an 8 MB and a 64 MB dictionary,
# each under /usr/bin/time for wall time and peak memory (the largest
# resident set of the process tree's largest process). LV_BENCH_BUILDS
# rounds take the three in turn, so that a busy moment of the machine hits
# all of them alike; the figures are medians, the ratios medians of the
# rounds' ratios. Unpacking: LV_BENCH_RUNS rounds, after one unmeasured
# round, run each Windows installer under Wine, then lvpack's installer
# with the native stub, then `tar -xf` of an uncompressed tar of the same
# tree into the same file system (the native floor for creating the
# files); each time is from start to setup.exe running.
#
# The table has one row per payload and packer; the ratio rows give
# lvpack / makensis for build time, peak memory, size and time to
# setup.exe under Wine, and for the native row lvpack's native stub / tar.
# Build times are wall-clock times on whatever else the machine does; the
# last line gives the load average. Figures only: nothing here passes or
# fails.
#
# Environment: LVPACK (default build/native/lvpack), LV_WIN32_STUB
# (build/win32/lvsfx.exe), LV_NATIVE_STUB (build/native/lvsfx),
# LV_BENCH_DIR (build/bench-payload), LV_BENCH_BUILDS (3), LV_BENCH_RUNS
# (5), LV_BENCH_PAYLOADS ("code text small"), LV_BENCH_CODE_MB (150),
# LV_BENCH_TEXT_MB (150), LV_BENCH_SMALL_FILES (18000),
# LV_BENCH_LVPACK_ARGS (none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lvpack=${LVPACK:-$root/build/native/lvpack}
stub=${LV_WIN32_STUB:-$root/build/win32/lvsfx.exe}
native=${LV_NATIVE_STUB:-$root/build/native/lvsfx}
work=${LV_BENCH_DIR:-$root/build/bench-payload}
builds=${LV_BENCH_BUILDS:-3}
runs=${LV_BENCH_RUNS:-5}
payloads=${LV_BENCH_PAYLOADS:-code text small}
code_mb=${LV_BENCH_CODE_MB:-150}
text_mb=${LV_BENCH_TEXT_MB:-150}
small_files=${LV_BENCH_SMALL_FILES:-18000}
read -r -a lvpack_args <<<"${LV_BENCH_LVPACK_ARGS:-}"

for tool in makensis wine wineboot wineserver tar i686-w64-mingw32-gcc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "payload_bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
for f in "$lvpack" "$native"; do
  [ -x "$f" ] || { echo "payload_bench: no $f (run scripts/build.sh)" >&2; exit 1; }
done
[ -f "$stub" ] || { echo "payload_bench: no Win32 stub at $stub (run scripts/build.sh)" >&2; exit 1; }

mkdir -p "$work"
work=$(cd "$work" && pwd)  # Wine and makensis are given absolute paths
. "$root/bench/wine_prefix.sh"
# The native stub and tar unpack here (see stub_speed.sh: Wine itself
# keeps its own TMPDIR).
native_tmp="$work/tmp"
mkdir -p "$native_tmp"

setup_win="$work/setup-win32.exe"
i686-w64-mingw32-gcc -Os -s -Wall -mwindows -o "$setup_win" "$root/bench/pack_bench_setup.c"
setup_native="$work/setup-native.sh"
cat >"$setup_native" <<'EOF'
#!/bin/sh
# Notes the moment it started, in nanoseconds since 1970.
date +%s%N >"$LV_BENCH_STAMP"
EOF
chmod +x "$setup_native"

# Copies the files named on stdin (relative to $1) into $2 while they add
# up to at most $3 bytes (no limit when empty); names that differ in case
# alone from an earlier one are skipped. The whole list is read even past
# the limit: a writer that lost its reader would end the script (pipefail).
copy_files() {
  local from=$1 to=$2 limit=${3:-} total=0 f size
  awk '{ l = tolower($0); if (!(l in seen)) { seen[l] = 1; print } }' | {
    while read -r f; do
      size=$(stat -Lc %s "$from/$f")
      if [ -n "$limit" ] && [ $((total + size)) -gt "$limit" ]; then break; fi
      total=$((total + size))
      mkdir -p "$to/$(dirname "$f")"
      cp -L "$from/$f" "$to/$f"
    done
    cat >/dev/null
  }
}

# Makes a payload's tree once; prints its directory.
prepare_payload() {
  local name=$1 dir="$work/payload-$1"
  if [ ! -f "$dir.ready" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/tree"
    case $name in
      code)
        (cd /usr/lib/i386-linux-gnu/wine/i386-windows && find . -type f \( -name '*.dll' -o -name '*.exe' \) | sort) |
          copy_files /usr/lib/i386-linux-gnu/wine/i386-windows "$dir/tree" $((code_mb * 1048576))
        ;;
      text)
        local doc="$work/doc-unpacked"
        rm -rf "$doc" && cp -rL /usr/share/doc "$doc"
        find "$doc" -name '*.gz' -type f -exec gunzip -fq {} + || true
        mkdir -p "$dir/tree/doc" "$dir/tree/include"
        (cd "$doc" && find . -type f | sort) | copy_files "$doc" "$dir/tree/doc" $((text_mb * 1048576 / 2))
        (cd /usr/include && find . -type f | sort) | copy_files /usr/include "$dir/tree/include" $((text_mb * 1048576 / 2))
        rm -rf "$doc"
        ;;
      small)
        { (cd /usr/share && find . -type f -size -17k | sort | sed 's|^\./|share/|')
          (cd /usr/include && find . -type f -size -17k | sort | sed 's|^\./|include/|'); } |
          awk -v n="$small_files" 'NR <= n' | copy_files /usr "$dir/tree"
        ;;
      *) echo "payload_bench: unknown payload $name" >&2; exit 2 ;;
    esac
    # The native installer's tree: the same files, its own setup.exe.
    rm -rf "$dir/native-tree"
    cp -a "$dir/tree" "$dir/native-tree"
    cp "$setup_win" "$dir/tree/setup.exe"
    cp "$setup_native" "$dir/native-tree/setup.exe"
    tar -cf "$dir/tree.tar" -C "$dir/native-tree" .
    touch "$dir.ready"
  fi
  echo "$dir"
}

nsis_script() { # payload tree, output, dictionary in MB
  cat <<EOF
Unicode true
Name "payload_bench"
OutFile "$2"
SetCompressor /SOLID lzma
SetCompressorDictSize $3
RequestExecutionLevel user
SilentInstall silent
Section
  InitPluginsDir
  SetOutPath "\$PLUGINSDIR\\payload"
  File /r "$1/*.*"
  ExecWait '"\$PLUGINSDIR\\payload\\setup.exe"'
  SetOutPath "\$TEMP"
SectionEnd
EOF
}

# Runs a build; appends "wall-seconds peak-KiB" to file $1.
timed() {
  local out=$1
  shift
  /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>"$work/build.err" ||
    { echo "payload_bench: failed: $*" >&2; cat "$work/build.err" >&2; exit 1; }
  tail -n 1 "$work/time.txt" >>"$out"
}

now_ns() { date +%s%N; }

# Each prints the seconds from its start to setup.exe running.
run_wine() {
  local stamp="$work/stamp.txt" start
  rm -f "$stamp"
  start=$(now_ns)
  local status=0
  LV_BENCH_STAMP="Z:${stamp//\//\\}" wine "$1" >/dev/null 2>&1 || status=$?
  [ -s "$stamp" ] || { echo "payload_bench: $1 did not start setup.exe (exit status $status)" >&2; exit 1; }
  # The stamp is a FILETIME: 100 ns units since 1601.
  awk -v s="$start" -v r="$(tr -d '\r\n' <"$stamp")" 'BEGIN { printf "%.3f\n", (r - 116444736000000000) / 1e7 - s / 1e9 }'
}
run_native() {
  local stamp="$work/stamp.txt" start
  rm -f "$stamp"
  start=$(now_ns)
  local status=0
  TMPDIR=$native_tmp LV_BENCH_STAMP="$stamp" "$1" >/dev/null 2>&1 || status=$?
  [ -s "$stamp" ] || { echo "payload_bench: $1 did not start setup.exe (exit status $status)" >&2; exit 1; }
  awk -v s="$start" -v r="$(cat "$stamp")" 'BEGIN { printf "%.3f\n", (r - s) / 1e9 }'
}
# tar unpacks, then starts the same setup.exe.
run_tar() {
  local out="$native_tmp/tar-out" stamp="$work/stamp.txt" start
  rm -rf "$out" "$stamp"
  mkdir -p "$out"
  start=$(now_ns)
  tar -xf "$1" -C "$out" && LV_BENCH_STAMP="$stamp" "$out/setup.exe"
  [ -s "$stamp" ] || { echo "payload_bench: tar -xf $1 did not start setup.exe" >&2; exit 1; }
  awk -v s="$start" -v r="$(cat "$stamp")" 'BEGIN { printf "%.3f\n", (r - s) / 1e9 }'
  rm -rf "$out"
}

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
column_of() { awk -v c="$1" '{ print $c }'; }
# The median of the ratios of two files' lines, line by line, column $3.
ratio() { paste -d ' ' <(column_of "$3" <"$1") <(column_of "$3" <"$2") | awk '{ print $1 / $2 }' | median; }

rm -f "$work"/times-*
table="$work/table.txt"
printf '| payload | packer | MiB in | files | bytes | size x lvpack | build s | peak MiB | to setup.exe, Wine s | native s |\n' >"$table"
printf '|---|---|---|---|---|---|---|---|---|---|\n' >>"$table"
ratios="$work/ratios.txt"
: >"$ratios"
labels=(lvpack "makensis 8 MB" "makensis 64 MB")
for name in $payloads; do
  dir=$(prepare_payload "$name")
  input_mib=$(du -sb "$dir/tree" | awk '{ printf "%.1f", $1 / 1048576 }')
  files=$(find "$dir/tree" -type f | wc -l)
  installers=("$dir/lvpack.exe" "$dir/nsis-8.exe" "$dir/nsis-64.exe")
  for dict in 8 64; do nsis_script "$dir/tree" "$dir/nsis-$dict.exe" "$dict" >"$dir/nsis-$dict.nsi"; done
  for ((r = 0; r < builds; r++)); do
    timed "$work/times-build-0" "$lvpack" create -q "${lvpack_args[@]}" --stub "$stub" -o "${installers[0]}" "$dir/tree"
    timed "$work/times-build-1" makensis -V1 "$dir/nsis-8.nsi"
    timed "$work/times-build-2" makensis -V1 "$dir/nsis-64.nsi"
  done
  "$lvpack" create -q "${lvpack_args[@]}" --stub "$native" -o "$dir/lvpack.run" "$dir/native-tree"
  for ((k = 0; k < 3; k++)); do run_wine "${installers[k]}" >/dev/null; done
  run_native "$dir/lvpack.run" >/dev/null
  run_tar "$dir/tree.tar" >/dev/null
  for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < 3; k++)); do run_wine "${installers[k]}" >>"$work/times-wine-$k"; done
    run_native "$dir/lvpack.run" >>"$work/times-native"
    run_tar "$dir/tree.tar" >>"$work/times-tar"
  done
  size_lv=$(stat -c %s "${installers[0]}")
  for ((k = 0; k < 3; k++)); do
    size=$(stat -c %s "${installers[k]}")
    native_s=
    [ "$k" -eq 0 ] && native_s="$(median <"$work/times-native") (tar $(median <"$work/times-tar"))"
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "${labels[k]}" "$input_mib" "$files" "$size" \
      "$(awk -v a="$size" -v b="$size_lv" 'BEGIN { printf "%.3f", a / b }')" \
      "$(column_of 1 <"$work/times-build-$k" | median)" \
      "$(column_of 2 <"$work/times-build-$k" | median | awk '{ printf "%.0f", $1 / 1024 }')" \
      "$(median <"$work/times-wine-$k")" "$native_s" >>"$table"
  done
  for k in 1 2; do
    nsis_size=$(stat -c %s "${installers[k]}")
    printf '| %s | lvpack / %s | | | | size %.3f | build %.2f | peak %.2f | Wine %.2f | |\n' "$name" "${labels[k]}" \
      "$(awk -v a="$size_lv" -v b="$nsis_size" 'BEGIN { print a / b }')" \
      "$(ratio "$work/times-build-0" "$work/times-build-$k" 1)" "$(ratio "$work/times-build-0" "$work/times-build-$k" 2)" \
      "$(ratio "$work/times-wine-0" "$work/times-wine-$k" 1)" >>"$ratios"
  done
  printf '| %s | lvpack native / tar -xf | | | | | | | | %.2f |\n' "$name" \
    "$(ratio "$work/times-native" "$work/times-tar" 1)" >>"$ratios"
  rm -f "$work"/times-*
done
cat "$table" "$ratios"
echo
echo "medians: $builds build rounds, $runs unpacking rounds (interleaved); ratios: medians of the rounds' ratios"
echo "lvpack options: ${LV_BENCH_LVPACK_ARGS:-(defaults)}; load average: $(cut -d ' ' -f 1-3 /proc/loadavg); $(nproc) threads"
