// Splitting the command-line tail into arguments.
#include "sfx/command_line_arguments.h"

#include "common/heap.h"
#include "common/narrow_string.h"
#include "platform/command_line_split.h"

char* SplitArguments(const char* tail, uint32_t* count) {
  // Each terminator fits in the place of a separator or in the extra byte: "a b" takes four bytes,
  // two per argument.
  char* block = static_cast<char*>(HeapAllocate((uint64_t)NarrowLength(tail) + 1));
  char* out = block;
  const char* p = tail;
  uint32_t n = 0;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == 0) break;
    p = plat::TakeArgument(p, out);
    n++;
  }
  *count = n;
  return block;
}

// Past the last argument this points beyond the stored strings, so callers must stop by count.
const char* NextArgument(const char* argument) {
  while (*argument) argument++;
  return argument + 1;
}
