// The arguments of the command-line tail as a Windows program's start-up
// code splits them, for the switches of an installer configuration (a
// quiet switch anywhere, the extract switch and its folder). The tail
// itself is still handed on unchanged.
#pragma once

#include <stdint.h>

// Splits tail (no program name in front) by the Windows rules: blanks and
// tabs separate arguments outside quotes; 2n backslashes before a quote
// give n backslashes and the quote opens or closes a quoted part, 2n + 1
// give n backslashes and a literal quote; "" inside a quoted part is a
// literal quote. Returns the arguments one after another, each
// zero-terminated, in a heap block of length(tail) + 1 bytes (the
// arguments never need more); *count receives their number. Ends the run
// only when memory runs out.
char* SplitArguments(const char* tail, uint32_t* count);

// The argument after argument in a block from SplitArguments.
const char* NextArgument(const char* argument);
