// Zero-terminated 8-bit text: the fixed path buffers of the run and the
// 8-bit forms of WideString.
//
// There is no class for such text; these few operations measure, copy and
// append it within a buffer's capacity, so that a path that does not fit is
// reported instead of overrunning the buffer. Used by the run sequence, the
// directory removal and the extraction driver.
#pragma once

#include <stdint.h>

// Number of bytes before the terminator. A text longer than 0x7FFFFFFF
// bytes ends the run.
uint32_t NarrowLength(const char* text);
// Copies text into buffer (capacity bytes, terminator included). Returns
// false, leaving buffer empty, when it does not fit.
bool NarrowCopy(char* buffer, uint32_t capacity, const char* text);
// Appends text to the zero-terminated contents of buffer. Returns false,
// leaving buffer unchanged, when the result does not fit.
bool NarrowAppend(char* buffer, uint32_t capacity, const char* text);
// Exact byte comparison.
bool NarrowEqual(const char* a, const char* b);
