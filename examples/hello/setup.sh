#!/bin/sh
# The bundled example's setup.exe for the native stub: says what it found.
# The installer starts it from its temporary directory with the installer's
# own arguments; it reports them, its current directory and every entry
# below it with sizes.
echo "Hello from setup.exe!"
echo "Arguments ($#):"
for argument in "$@"; do echo "  [$argument]"; done
echo "Current directory: $(pwd)"
echo "It holds:"
find . -mindepth 1 | sort | while read -r entry; do
  if [ -d "$entry" ]; then
    printf '  %-40s <dir>\n' "${entry#./}"
  else
    printf '  %-40s %s bytes\n' "${entry#./}" "$(wc -c <"$entry")"
  fi
done
