# Two clean builds of lvsfx.exe from the same sources, in directories of
# different names, give the same bytes: no link time, no build path.
# Usage: reproducible_stub_test.sh SOURCE_DIR
set -u
source_dir=$1
fail() { echo "FAIL: $*"; exit 1; }
command -v i686-w64-mingw32-g++ >/dev/null || { echo "skipped: no mingw compiler"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=${LV_JOBS:-4}
for build in first second-build; do
  cmake -S "$source_dir" -B "$work/$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" >/dev/null || fail "configure $build"
  cmake --build "$work/$build" -j "$jobs" --target lvsfx >/dev/null || fail "build $build"
done
cmp "$work/first/lvsfx.exe" "$work/second-build/lvsfx.exe" || fail "the two builds differ"
echo "identical: $(sha256sum <"$work/first/lvsfx.exe" | cut -c1-16)... $(stat -c %s "$work/first/lvsfx.exe") bytes"
echo "PASS"
