#!/usr/bin/env bash
# Installs the Debian packages that the builds and tests need, quietly and
# only what is missing: the native toolchain, the mingw cross compiler for
# the Win32 stub, GoogleTest, liblzma, ICU (Unicode case mappings for
# lvpack's same-name rule), the JSON library of lvpack list --json
# (with python3 to read it back in the tests), and 32-bit Wine (with an X server for
# screenshots); osslsigncode and openssl for the signing test, python3-pefile
# and icoutils to read the installers' resources, nsis for the
# packing benchmark; clang with its libFuzzer runtime for the fuzz targets;
# lintian, man-db, groff-base and dpkg-dev (dpkg-shlibdeps) for the Debian
# package and the manual page; wixl (msitools) to build a small .msi for the
# installer-configuration test; clang-format for the code's formatting
# (.clang-format); locales with ja_JP.UTF-8 and en_US.UTF-8 made, which
# Wine takes its code page from (932 and 1252) in the tests of names.
# Fast when everything is there. Runs as root, or through sudo.
set -euo pipefail

packages=(cmake make g++ pkg-config g++-mingw-w64-i686 libgtest-dev liblzma-dev libdivsufsort-dev libicu-dev nlohmann-json3-dev python3 lintian man-db groff-base dpkg-dev wine wine32:i386 xvfb osslsigncode openssl python3-pefile icoutils nsis clang libclang-rt-14-dev wixl clang-format locales)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | cut -c2)" = "i" ]
}

# The locales that the tests run Wine in.
locales=(ja_JP.UTF-8 en_US.UTF-8)

make_locales() {
  local wanted=()
  for locale in "${locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "${locale/UTF-8/utf8}" || wanted+=("$locale")
  done
  [ ${#wanted[@]} -eq 0 ] && return 0
  for locale in "${wanted[@]}"; do
    grep -qx "$locale UTF-8" /etc/locale.gen 2>/dev/null || echo "$locale UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  done
  as_root locale-gen >/dev/null
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  make_locales
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq >/dev/null
as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
make_locales
