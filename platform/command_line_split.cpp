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
      // Before a quote each pair stands for one backslash, and an odd one
      // makes the quote a plain character; elsewhere they are as they are.
      bool quote = *p == '"';
      for (unsigned k = quote ? backslashes / 2 : backslashes; k; k--) *out++ = '\\';
      if (quote && backslashes % 2) {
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
