// One argument of a command line by the Windows rules.
#include "platform/command_line_split.h"

namespace plat {

const char* TakeArgument(const char* p, char*& out) {
  bool quoted = false;
  while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
    if (*p == '\\') {
      unsigned backslashes = 0;
      while (*p == '\\') {
        backslashes++;
        p++;
      }
      if (*p != '"') {
        while (backslashes--) *out++ = '\\';
        continue;
      }
      for (unsigned k = 0; k < backslashes / 2; k++) *out++ = '\\';
      if (backslashes % 2) {
        *out++ = '"';
        p++;
      }
      continue;
    }
    if (*p == '"') {
      if (quoted && p[1] == '"') {
        *out++ = '"';
        p += 2;
      } else {
        quoted = !quoted;
        p++;
      }
      continue;
    }
    *out++ = *p++;
  }
  *out++ = 0;
  return p;
}

}  // namespace plat
