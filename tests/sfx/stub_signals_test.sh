# The native stub interrupted: SIGHUP, SIGINT, SIGQUIT and SIGTERM at
# several moments of the unpacking (as the image opens, as the first, a
# middle and the last output file opens; the test build raises them there)
# end the run with 128 + the signal, setup.exe never started and nothing
# left in the temporary folder. The same signals sent while setup.exe runs
# reach setup.exe, and the stub ends with 128 + the signal once it has
# ended, again leaving nothing behind.
# Usage: stub_signals_test.sh NATIVE_SEAM_STUB LVPACK
set -u
stub=$1
lvpack=$2
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$stub" ] || { echo "skipped: $stub not built"; exit 77; }
[ -x "$lvpack" ] || { echo "skipped: $lvpack not built"; exit 77; }

work=$(mktemp -d)
trap '[ -n "${LV_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/tree/data" "$work/tmp"
cat >"$work/tree/setup.exe" <<'SCRIPT'
#!/bin/sh
echo started >>"$LV_SIGNAL_RECORD"
trap 'echo trapped >>"$LV_SIGNAL_RECORD"' HUP INT QUIT TERM
if [ -n "${LV_SIGNAL:-}" ]; then
  kill -s "$LV_SIGNAL" "$PPID"
  sleep 2 &
  wait $!
fi
echo ended >>"$LV_SIGNAL_RECORD"
SCRIPT
for i in $(seq 1 20); do head -c 20000 /dev/urandom >"$work/tree/data/f$i"; done
"$lvpack" create -q --level 1 --stub "$stub" -o "$work/installer" "$work/tree" || fail "lvpack create"
chmod +x "$work/installer"
record="$work/record"

run() { # NAME=VALUE...: sets code
  rm -f "$record"
  (cd "$work" && env TMPDIR="$work/tmp" LV_SIGNAL_RECORD="$record" "$@" ./installer >/dev/null 2>&1)
  code=$?
  [ -z "$(ls -A "$work/tmp")" ] || fail "$*: left behind: $(ls "$work/tmp")"
}

# Opens: the image, then setup.exe and the 20 files in archive order.
for signal in 1 2 3 15; do
  for at in 1 2 12 22; do
    run LV_SEAM="interrupt=$signal@$at"
    [ "$code" -eq $((128 + signal)) ] || fail "signal $signal at open $at: exit code $code"
    [ ! -e "$record" ] || fail "signal $signal at open $at: setup.exe ran"
  done
done

for name in HUP INT QUIT TERM; do
  run LV_SIGNAL=$name
  number=$(kill -l "$name")
  [ "$code" -eq $((128 + number)) ] || fail "SIG$name during setup: exit code $code"
  [ "$(cat "$record" 2>/dev/null | tr '\n' ' ')" = "started trapped ended " ] ||
    fail "SIG$name during setup: setup.exe recorded: $(cat "$record" 2>/dev/null)"
done

run
[ "$code" -eq 0 ] || fail "uninterrupted: exit code $code"
echo "ok"
