// The Windows command-line rules, as the POSIX layer needs them to give the
// stub and its child the command lines of Windows.
#pragma once

#include <stddef.h>

namespace plat {

// Writes one argument to out (null: only measures) quoted so that the
// Windows splitter gives it back unchanged; returns its length.
size_t QuoteArgument(const char* arg, char* out);
// The same for the program name, which the splitter takes without escapes:
// a name with blanks is quoted whole and loses its quote characters.
size_t QuoteProgramName(const char* arg, char* out);
// Splits a command line by the Windows rules into a heap array of strings,
// null-ended; the strings share one block, argv[0]. Null when memory runs
// out.
char** SplitCommandLine(const char* line);

}  // namespace plat
