// Splitting the command-line tail into arguments.
#include "sfx/command_line_arguments.h"

#include "common/heap.h"
#include "common/narrow_string.h"

char* SplitArguments(const char* tail, uint32_t* count) {
  char* block = static_cast<char*>(HeapAllocate((uint64_t)NarrowLength(tail) + 1));
  char* out = block;
  const char* p = tail;
  uint32_t n = 0;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == 0) break;
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '\\') {
        uint32_t backslashes = 0;
        while (*p == '\\') {
          backslashes++;
          p++;
        }
        if (*p != '"') {
          while (backslashes--) *out++ = '\\';
          continue;
        }
        for (uint32_t k = 0; k < backslashes / 2; k++) *out++ = '\\';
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
    n++;
  }
  *count = n;
  return block;
}

const char* NextArgument(const char* argument) {
  while (*argument) argument++;
  return argument + 1;
}
