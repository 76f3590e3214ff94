#!/usr/bin/env bash
# The packer where installer authors get it: the Debian package that
# cpack makes, lintian's verdict on it, lvpack run from the unpacked
# package, and a CMake project that builds its installer with
# find_package(lvsfx) against an install prefix and the unpacked package.
#
# Usage: package_test.sh STEP BUILD_DIR SOURCE_DIR WORK_DIR VERSION
#   deb       cpack -G DEB in BUILD_DIR, into WORK_DIR/deb
#   lintian   lintian on that package: no errors and no warnings
#   unpacked  dpkg-deb -x into a temporary root; lvpack from there builds
#             and tests an installer, and the consumer project builds one
#   prefix    cmake --install into a prefix; the consumer project builds
set -euo pipefail
step=$1 build=$2 source=$3 work=$4 version=$5
deb=$work/deb/lvsfx_${version}_amd64.deb
export SOURCE_DATE_EPOCH=1700000000
python=/usr/bin/python3  # Debian's, with python3-pefile

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A tree to pack: the example's files and a setup.exe.
make_payload() {
  rm -rf "$1"
  cp -r "$source/examples/hello/payload" "$1"
  cp "$source/examples/hello/setup.sh" "$1/setup.exe"
}

# Whether INSTALLER is STUB with lvpack's resource section: the stub's
# sections (all behind its headers, which lvpack updates) stand unchanged
# at the start, and the archive begins behind them.
starts_with_stub() { # INSTALLER STUB LVPACK
  local headers size offset
  headers=$($python -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); p=struct.unpack_from("<I",d,60)[0]; print(struct.unpack_from("<I",d,p+84)[0])' "$2") || return 1
  size=$(stat -c %s "$2")
  offset=$(json_field "$1" "$3" 'doc["archive"]["offset"]')
  [ "$offset" -ge "$size" ] && cmp -s -i "$headers" -n $((size - headers)) "$2" "$1"
}

json_field() {  # json_field INSTALLER LVPACK PYTHON-EXPRESSION-OVER-doc
  "$2" list --json "$1" | $python -c "import json, sys; doc = json.load(sys.stdin); print($3)"
}

# The CMake project of the README's "Use it in your project": its indented
# block that starts with cmake_minimum_required, less the indent.
readme_example() {
  awk '/^    # A project that builds its setup.exe/ { on = 1 }
       on && !/^    / && !/^$/ { exit }
       on { print }' "$source/README.md" | sed -e 's/^    //' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

# The consumer project against PREFIX, cross-built for Windows: its first
# build makes the installers with PREFIX's lvpack and stub; a build
# without changes packs nothing; changing, adding and removing a file
# packs anew, and so do rebuilding the setup.exe that the project makes
# and changing the icon; the resource options arrive in the installer.
check_consumer() {
  local prefix=$1 dir=$work/consumer-$step
  local lvpack=$prefix/bin/lvpack installer=$dir/build/installer.exe
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -r "$source/tests/package/consumer" "$dir/src"
  make_payload "$dir/src/payload"
  $python "$source/tests/win32/check_resources.py" make-ico "$dir/src/app.ico"
  # The project as the README shows it, with the toolchain file that the
  # package installs.
  readme_example >"$dir/readme-example.txt"
  cmp -s "$dir/readme-example.txt" "$dir/src/CMakeLists.txt" ||
    fail "the README's CMake example differs from tests/package/consumer/CMakeLists.txt: $(diff "$dir/readme-example.txt" "$dir/src/CMakeLists.txt")"
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/lvsfx/mingw-i686.cmake" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; fail "the consumer project does not configure against $prefix"; }
  cmake --build "$dir/build" >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; fail "the consumer build fails"; }
  "$lvpack" test -q "$installer" || fail "lvpack test rejects the consumer's installer"
  starts_with_stub "$installer" "$prefix/share/lvsfx/lvsfx.exe" "$lvpack" ||
    fail "the consumer's installer does not start with the installed stub"

  cmake --build "$dir/build" >"$dir/build.log" 2>&1
  ! grep -q "Packing installer" "$dir/build.log" || fail "a build without changes packs the installer again"

  paths() { json_field "$installer" "$lvpack" '" ".join(sorted(i["path"] for i in doc["items"]))'; }
  crc_of() { json_field "$installer" "$lvpack" "[i['crc32'] for i in doc['items'] if i['path'] == '$1'][0]"; }
  local old_crc
  old_crc=$(crc_of readme.txt)
  sleep 1
  echo "changed" >>"$dir/src/payload/readme.txt"
  cmake --build "$dir/build" >"$dir/build.log" 2>&1
  [ "$(crc_of readme.txt)" != "$old_crc" ] || fail "a changed file is not packed anew"
  echo "new" >"$dir/src/payload/docs/new.txt"
  cmake --build "$dir/build" >"$dir/build.log" 2>&1
  [[ " $(paths) " == *" docs/new.txt "* ]] || fail "an added file is not packed: $(paths)"
  rm "$dir/src/payload/docs/new.txt"
  cmake --build "$dir/build" >"$dir/build.log" 2>&1
  [[ " $(paths) " != *" docs/new.txt "* ]] || fail "a removed file stays in the installer: $(paths)"
  "$lvpack" test -q "$installer" || fail "lvpack test rejects the rebuilt installer"

  installer=$dir/build/built-installer.exe
  [ "$(paths)" = "setup.exe" ] || fail "the built installer holds $(paths), not the setup.exe built with it"
  $python "$source/tests/win32/check_resources.py" check "$installer" "$dir/src/app.ico" requireAdministrator \
    "ProductName=Consumer App" FileVersion=1.2.3 || fail "the built installer lacks its icon, version or level"
  touch "$dir/src/app.ico"
  cmake --build "$dir/build" >"$dir/build.log" 2>&1
  grep -q "Packing installer built_installer" "$dir/build.log" || fail "a changed icon does not pack anew"
  old_crc=$(crc_of setup.exe)
  echo "int rebuilt = 1;" >>"$dir/src/setup.c"
  cmake --build "$dir/build" >"$dir/build.log" 2>&1
  [ "$(crc_of setup.exe)" != "$old_crc" ] || fail "a rebuilt setup.exe is not packed anew"
}

case $step in
  deb)
    rm -rf "$work/deb"
    mkdir -p "$work/deb"
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/deb/cpack.log" 2>&1 ||
      { cat "$work/deb/cpack.log"; fail "cpack -G DEB fails"; }
    [ -f "$deb" ] || fail "no $deb: $(ls "$work/deb")"
    ;;
  lintian)
    report=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v '^running with root privileges') || true
    echo "$report"
    ! grep -q '^[EW]:' <<<"$report" || fail "lintian reports errors or warnings"
    ;;
  unpacked)
    root=$work/root
    rm -rf "$root"
    dpkg-deb -x "$deb" "$root"
    for f in usr/bin/lvpack usr/share/lvsfx/lvsfx.exe usr/share/man/man1/lvpack.1.gz \
             usr/lib/cmake/lvsfx/lvsfxConfig.cmake usr/lib/cmake/lvsfx/lvsfxConfigVersion.cmake \
             usr/lib/cmake/lvsfx/mingw-i686.cmake \
             usr/share/doc/lvsfx/copyright usr/share/doc/lvsfx/changelog.gz; do
      [ -f "$root/$f" ] || fail "the package lacks /$f"
    done
    # The licence, in DEP-5 form with its SPDX name.
    grep -qx 'License: MIT' "$root/usr/share/doc/lvsfx/copyright" ||
      fail "the copyright file does not name the MIT licence"
    lvpack=$root/usr/bin/lvpack
    [ "$("$lvpack" --version)" = "lvpack (lvsfx) $version" ] || fail "lvpack --version: $("$lvpack" --version)"
    zcat "$root/usr/share/doc/lvsfx/changelog.gz" | head -1 | grep -qF "lvsfx ($version)" ||
      fail "the changelog's first entry is not $version"
    make_payload "$work/payload"
    # No --stub: the unpacked lvpack finds ../share/lvsfx/lvsfx.exe.
    "$lvpack" create -q -o "$work/installer.exe" "$work/payload" || fail "the unpacked lvpack cannot create"
    "$lvpack" test -q "$work/installer.exe" || fail "lvpack test rejects its installer"
    starts_with_stub "$work/installer.exe" "$root/usr/share/lvsfx/lvsfx.exe" "$lvpack" ||
      fail "the installer does not start with the packaged stub"
    check_consumer "$root/usr"
    ;;
  prefix)
    rm -rf "$work/prefix"
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    check_consumer "$work/prefix"
    ;;
  *)
    fail "unknown step $step"
    ;;
esac
echo "ok: $step"
