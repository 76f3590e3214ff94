// Bounded operations on zero-terminated 8-bit text.
#include "common/narrow_string.h"

#include <string.h>

#include "common/failure.h"

// Measures, copies, appends and compares zero-terminated bytes; copying is appending to an emptied
// buffer, so both share one capacity check.
uint32_t NarrowLength(const char* text) {
  uint32_t n = 0;
  while (text[n] != 0) {
    if (n == 0x7FFFFFFFu) ExitWithFailure();
    n++;
  }
  return n;
}

bool NarrowCopy(char* buffer, uint32_t capacity, const char* text) {
  if (capacity == 0) return false;
  buffer[0] = 0;
  return NarrowAppend(buffer, capacity, text);
}

bool NarrowAppend(char* buffer, uint32_t capacity, const char* text) {
  uint32_t have = 0;
  while (have < capacity && buffer[have] != 0) have++;
  if (have == capacity) return false;  // not terminated inside its buffer
  uint32_t add = NarrowLength(text);
  // Equality fails too, since the terminator needs a byte: with capacity 8 and 3 bytes present, 4
  // more fit and 5 do not.
  if (add >= capacity - have) return false;
  memmove(buffer + have, text, add);
  buffer[have + add] = 0;
  return true;
}

bool NarrowEqual(const char* a, const char* b) {
  for (;; a++, b++) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}
