#!/usr/bin/env bash
# The manual page lvpack(1): groff finds nothing to warn about, man shows
# it with the build's version, and it names every option and command of
# lvpack --help.
# Usage: man_page_test.sh LVPACK MAN_PAGE VERSION
set -euo pipefail
lvpack=$1 page=$2 version=$3

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "FAIL: groff warns:"; echo "$warnings"; exit 1; }

shown=$(MANWIDTH=100 MAN_KEEP_FORMATTING= man -l "$page" 2>&1 | col -b)
grep -q "lvsfx $version" <<<"$shown" || { echo "FAIL: man -l does not show version $version"; exit 1; }
status=0
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "JSON OUTPUT" ENVIRONMENT "EXIT STATUS" FILES EXAMPLES; do
  grep -q "^$section" <<<"$shown" || { echo "FAIL: no $section section"; status=1; }
done
# Every long option and command in the help, and SOURCE_DATE_EPOCH.
words=$("$lvpack" --help | grep -oE -- '--[a-z0-9-]+|^  lvpack [a-z]+' | sed 's/^  lvpack //' | sort -u)
for word in $words SOURCE_DATE_EPOCH; do
  grep -qF -- "$word" <<<"$shown" || { echo "FAIL: the manual page does not mention $word"; status=1; }
done
exit $status
