#!/usr/bin/env bash
# Packing benchmark: lvpack's installers beside those of the installer
# system from Debian's nsis package, on the same payloads, run under Wine.
#
# Payloads: the i386 Windows DLLs that wine32 installs, and a text-heavy
# tree (/usr/share/doc with its links resolved and its .gz files
# unpacked). Each gets the same setup.exe (pack_bench_setup.c), which only
# notes the moment it started. For each payload and packer the script
# prints the installer's size, the time to build it, and the time from
# starting the installer to setup.exe running and to its exit (median of
# LV_BENCH_RUNS rounds that run each installer in turn, after one
# unmeasured round); last come the ratios lvpack / NSIS of size, build
# time and time to setup.exe. NSIS packs with SetCompressor /SOLID lzma
# (its default 8 MB dictionary) and runs silent; a second NSIS row uses a
# 64 MB dictionary, closer to lvpack's. Build times are wall-clock times
# on whatever else the machine is doing. Figures only: nothing here passes
# or fails.
#
# Environment: LVPACK (default build/native/lvpack), LV_WIN32_STUB
# (build/win32/lvsfx.exe), LV_BENCH_DIR (build/bench-pack), LV_BENCH_RUNS (5),
# LV_BENCH_PAYLOADS ("dlls text").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lvpack=${LVPACK:-$root/build/native/lvpack}
stub=${LV_WIN32_STUB:-$root/build/win32/lvsfx.exe}
work=${LV_BENCH_DIR:-$root/build/bench-pack}
runs=${LV_BENCH_RUNS:-5}
payloads=${LV_BENCH_PAYLOADS:-dlls text}

for tool in makensis wine wineboot wineserver i686-w64-mingw32-gcc; do
  command -v "$tool" >/dev/null || { echo "pack_bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$lvpack" ] || { echo "pack_bench: no lvpack at $lvpack (run scripts/build.sh)" >&2; exit 1; }
[ -f "$stub" ] || { echo "pack_bench: no Win32 stub at $stub (run scripts/build.sh)" >&2; exit 1; }

mkdir -p "$work"
work=$(cd "$work" && pwd)  # Wine and makensis are given absolute paths
. "$root/bench/wine_prefix.sh"

setup="$work/setup.exe"
i686-w64-mingw32-gcc -Os -s -Wall -mwindows -o "$setup" "$root/bench/pack_bench_setup.c"

prepare_payload() {
  local name=$1 dir="$work/payload-$1"
  if [ ! -f "$dir.ready" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    case $name in
      dlls) cp -r /usr/lib/i386-linux-gnu/wine/i386-windows/. "$dir/" ;;
      text)
        cp -rL /usr/share/doc "$dir/doc"
        find "$dir" -name '*.gz' -type f -exec gunzip -fq {} + || true
        # Names that differ in case alone are one name on Windows; keep the
        # first of each.
        find "$dir" | sort | awk '{ l = tolower($0); if (l in seen) print; else seen[l] = 1 }' |
          while read -r duplicate; do rm -rf "$duplicate"; done
        ;;
    esac
    touch "$dir.ready"
  fi
  cp "$setup" "$dir/setup.exe"
  echo "$dir"
}

now_filetime() { echo $(( $(date +%s%N) / 100 + 116444736000000000 )); }

# Runs an installer under Wine; prints the seconds from start to setup.exe
# running and from start to the installer's exit.
run_once() {
  local installer=$1 stamp="$work/stamp.txt"
  rm -f "$stamp"
  local start end
  start=$(now_filetime)
  LV_BENCH_STAMP="Z:${stamp//\//\\}" wine "$installer" >/dev/null 2>&1
  end=$(now_filetime)
  [ -s "$stamp" ] || { echo "pack_bench: $installer did not start setup.exe" >&2; exit 1; }
  local ran
  ran=$(tr -d '\r\n' <"$stamp")
  awk -v s="$start" -v r="$ran" -v e="$end" 'BEGIN { printf "%.3f %.3f\n", (r - s) / 1e7, (e - s) / 1e7 }'
}

seconds() { # runs a command, prints its wall time in seconds
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e9 }'
}

nsis_script() { # payload dir, output, dictionary in MB
  cat <<EOF
Unicode true
Name "pack_bench"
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

# Ratio lines of an earlier run that was interrupted would be printed again.
rm -f "$work/ratios.txt.tmp"
printf '%-6s %-22s %12s %8s %9s %9s %9s\n' payload packer "bytes" "x lvpack" "build s" "setup s" "exit s"
for name in $payloads; do
  dir=$(prepare_payload "$name")
  input=$(du -sb "$dir" | cut -f1)
  labels=("lvpack") installers=("$work/$name-lvpack.exe")
  builds=("$(seconds "$lvpack" create -q --stub "$stub" -o "$work/$name-lvpack.exe" "$dir")")
  for dict in 8 64; do
    ns="$work/$name-nsis-$dict.exe"
    nsis_script "$dir" "$ns" "$dict" >"$work/$name-nsis-$dict.nsi"
    builds+=("$(seconds makensis -V1 "$work/$name-nsis-$dict.nsi")")
    [ -f "$ns" ] || { echo "pack_bench: makensis failed on $name" >&2; exit 1; }
    labels+=("NSIS solid lzma ${dict}MB") installers+=("$ns")
  done
  # Rounds that take each installer in turn, so that a busy moment of the
  # machine hits all of them alike; one unmeasured round first.
  for ((k = 0; k < ${#installers[@]}; k++)); do run_once "${installers[k]}" >/dev/null; rm -f "$work/times-$k"; done
  for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < ${#installers[@]}; k++)); do run_once "${installers[k]}" >>"$work/times-$k"; done
  done
  size_lv=$(stat -c %s "${installers[0]}")
  printf '%-6s %-22s %12s %8s %9s %9s %9s\n' "$name" "input" "$input" "" "" "" ""
  for ((k = 0; k < ${#installers[@]}; k++)); do
    read -r setup_s exit_s < <(sort -n "$work/times-$k" |
      awk '{ a[NR] = $1; b[NR] = $2 } END { m = int((NR + 1) / 2); printf "%s %s\n", a[m], b[m] }')
    size=$(stat -c %s "${installers[k]}")
    printf '%-6s %-22s %12s %8s %9s %9s %9s\n' "$name" "${labels[k]}" "$size" \
      "$(awk -v a="$size" -v b="$size_lv" 'BEGIN { printf "%.3f", a / b }')" "${builds[k]}" "$setup_s" "$exit_s"
    if [ "$k" -eq 0 ]; then
      setup_lv=$setup_s
    else
      awk -v n="$name" -v l="${labels[k]}" -v sl="$size_lv" -v sn="$size" -v bl="${builds[0]}" -v bn="${builds[k]}" \
        -v tl="$setup_lv" -v tn="$setup_s" 'BEGIN {
        printf "%-6s lvpack / %s: size %.3f, build time %.3f, time to setup.exe %.3f\n", n, l, sl / sn, bl / bn, tl / tn }' \
        >>"$work/ratios.txt.tmp"
    fi
  done
done
echo
cat "$work/ratios.txt.tmp"
rm -f "$work/ratios.txt.tmp"
