#!/usr/bin/env bash
# Peak memory of the stub on large payloads: the native lvsfx (maximum
# resident set) and lvsfx.exe under Wine (peak working set and peak
# private bytes), with the time from start to exit.
#
# Payloads, of generated compressible text (decimal numbers, one a line):
# "200" one file of 200 MiB, "4x256" four files of 256 MiB, "1536" one
# file of 1.5 GiB. Each is packed once per platform with lvpack and
# $LV_MEMORY_PACK_ARGS (default "--level 1 --threads 1", which keeps
# lvpack's own memory low); the archives are kept without their stubs in
# the work directory, and each run puts the current stubs in front of them,
# so that other stubs (an older build) are measured on the same archives.
# setup.exe only waits a moment. lvpack needs the payload in memory about
# twice, plus its coder: run one payload at a time on a shared machine.
# Figures only: nothing here passes or fails.
#
# Environment: LVPACK (default build/native/lvpack), LV_WIN32_STUB
# (build/win32/lvsfx.exe), LV_NATIVE_STUB (build/native/lvsfx),
# LV_MEMORY_DIR (build/bench-memory), LV_MEMORY_PAYLOADS ("200 4x256"),
# LV_MEMORY_PACK_ARGS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lvpack=${LVPACK:-$root/build/native/lvpack}
stub=${LV_WIN32_STUB:-$root/build/win32/lvsfx.exe}
native=${LV_NATIVE_STUB:-$root/build/native/lvsfx}
work=${LV_MEMORY_DIR:-$root/build/bench-memory}
payloads=${LV_MEMORY_PAYLOADS:-200 4x256}
read -r -a pack_args <<<"${LV_MEMORY_PACK_ARGS:---level 1 --threads 1}"

for tool in wine wineserver i686-w64-mingw32-gcc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "stub_memory: $tool is missing" >&2; exit 1; }
done
mkdir -p "$work"
work=$(cd "$work" && pwd)
. "$root/bench/wine_prefix.sh"
i686-w64-mingw32-gcc -O2 -o "$work/peak.exe" "$root/bench/wine_peak_memory.c" -lpsapi
printf '#include <windows.h>\nint main(void) { Sleep(300); return 0; }\n' >"$work/setup.c"
i686-w64-mingw32-gcc -O2 -o "$work/setup.exe" "$work/setup.c"
printf '#!/bin/sh\nsleep 0.3\n' >"$work/setup.sh"
chmod +x "$work/setup.sh"
native_tmp="$work/tmp"
mkdir -p "$native_tmp"

archive_offset() { LC_ALL=C grep -obUaP 'Lv\xbc\xaf\x27\x1c' "$1" | head -n 1 | cut -d: -f1; }
stub_part() { # stub, setup, output
  local tiny="$work/tiny"
  rm -rf "$tiny" && mkdir -p "$tiny/tree"
  cp "$2" "$tiny/tree/setup.exe"
  "$lvpack" create -q --stub "$1" -o "$tiny/installer" "$tiny/tree"
  head -c "$(archive_offset "$tiny/installer")" "$tiny/installer" >"$3"
  rm -rf "$tiny"
}
stub_part "$stub" "$work/setup.exe" "$work/stub-win32"
stub_part "$native" "$work/setup.sh" "$work/stub-native"

# The files of a payload: count x MiB, each a run of decimal numbers from
# its own start.
make_data() { # dir, count, MiB
  mkdir -p "$1"
  for ((i = 0; i < $2; i++)); do
    { seq $((i * 1000000000 + 1)) $(((i + 1) * 1000000000)) || true; } | head -c $(($3 << 20)) >"$1/data$i.bin"
  done
}

printf '%-6s %8s %12s %10s %8s %10s %10s %8s\n' payload "MiB" archive "native MiB" "s" "wine WS MiB" "private MiB" "s"
for p in $payloads; do
  case $p in
    200) count=1 mib=200 ;;
    4x256) count=4 mib=256 ;;
    1536) count=1 mib=1536 ;;
    *) echo "stub_memory: unknown payload $p" >&2; exit 2 ;;
  esac
  dir="$work/payload-$p"
  if [ ! -f "$dir/packed.ready" ]; then
    rm -rf "$dir"
    make_data "$dir/data" "$count" "$mib"
    for platform in win32 native; do
      mkdir -p "$dir/$platform"
      for f in "$dir"/data/*; do ln "$f" "$dir/$platform/"; done
      if [ $platform = win32 ]; then cp "$work/setup.exe" "$dir/win32/setup.exe"; packer=$stub; else cp "$work/setup.sh" "$dir/native/setup.exe"; packer=$native; fi
      "$lvpack" create -q "${pack_args[@]}" --stub "$packer" -o "$dir/packed.tmp" "$dir/$platform"
      tail -c +$(($(archive_offset "$dir/packed.tmp") + 1)) "$dir/packed.tmp" >"$dir/archive-$platform"
      rm -rf "$dir/packed.tmp" "$dir/$platform"
    done
    rm -rf "$dir/data"
    touch "$dir/packed.ready"
  fi
  cat "$work/stub-win32" "$dir/archive-win32" >"$dir/installer.exe"
  cat "$work/stub-native" "$dir/archive-native" >"$dir/installer.run"
  chmod +x "$dir/installer.run"
  start=$(date +%s%N)
  read -r native_code native_kib < <(TMPDIR=$native_tmp /usr/bin/time -f '%x %M' "$dir/installer.run" 2>&1 >/dev/null | tail -n 1)
  [ "$native_code" = 0 ] || echo "stub_memory: $p natively exited with $native_code" >&2
  native_s=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.2f", (e - s) / 1e9 }')
  start=$(date +%s%N)
  read -r code ws private < <(wine "$work/peak.exe" "Z:${dir//\//\\}\\installer.exe" 2>/dev/null | tr -d '\r')
  wine_s=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.2f", (e - s) / 1e9 }')
  [ "$code" = 0 ] || echo "stub_memory: $p under Wine exited with $code" >&2
  printf '%-6s %8d %12s %10.1f %8s %10.1f %10.1f %8s\n' "$p" $((count * mib)) "$(stat -c %s "$dir/archive-win32")" \
    "$(awk -v k="$native_kib" 'BEGIN { print k / 1024 }')" "$native_s" \
    "$(awk -v k="$ws" 'BEGIN { print k / 1024 }')" "$(awk -v k="$private" 'BEGIN { print k / 1024 }')" "$wine_s"
  rm -f "$dir/installer.exe" "$dir/installer.run"
done
echo
echo "stubs: $native $(stat -c %s "$native") bytes, $stub $(stat -c %s "$stub") bytes; lvpack ${pack_args[*]}"
