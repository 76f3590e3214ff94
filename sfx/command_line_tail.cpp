// Finding the command-line tail.
#include "sfx/command_line_tail.h"

const char* CommandLineTail(const char* commandLine) {
  // Unsigned, so that bytes from 0x80 up compare above 0x20 and stay part of the name instead of
  // ending it.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine);
  if (*p == '"') {
    for (p++; *p != 0 && *p != '"'; p++) {
    }
    if (*p == '"') p++;
  } else if (*p > 0x20) {
    while (*p > 0x20) p++;
  }
  while (*p != 0 && *p < 0x20) p++;
  return reinterpret_cast<const char*>(p);
}
