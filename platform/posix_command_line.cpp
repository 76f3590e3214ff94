// The Windows command-line rules for the POSIX layer: quoting the
// process's own arguments into one line (GetCommandLine) and splitting a
// line back into arguments for the child (RunProcessAndWait), so that what
// the stub hands to setup arrives as a Windows program would receive it.
#include "platform/posix_command_line.h"

#include "platform/command_line_split.h"

#include <stdlib.h>
#include <string.h>

namespace plat {

// Appends one argument to out by the quoting rules that the Windows command
// line splitter undoes (backslashes are literal unless they precede a quote).
size_t QuoteArgument(const char* arg, char* out) {
  size_t n = 0;
  bool quote = arg[0] == 0 || strpbrk(arg, " \t\n\v\"") != 0;
  if (!quote) {
    size_t length = strlen(arg);
    if (out) memcpy(out, arg, length);
    return length;
  }
  if (out) out[n] = '"';
  n++;
  for (const char* p = arg;; p++) {
    size_t backslashes = 0;
    while (*p == '\\') {
      backslashes++;
      p++;
    }
    // Backslashes before a quote or before the closing quote are doubled.
    size_t copies = (*p == '"' || *p == 0) ? 2 * backslashes : backslashes;
    for (size_t k = 0; k < copies; k++, n++)
      if (out) out[n] = '\\';
    if (*p == 0) break;
    if (*p == '"') {
      if (out) out[n] = '\\';
      n++;
    }
    if (out) out[n] = *p;
    n++;
  }
  if (out) out[n] = '"';
  return n + 1;
}

// The program name ends at the first blank or control character unless it
// is quoted, and a quote inside it cannot be written: such names are quoted
// whole and lose their quote characters.
size_t QuoteProgramName(const char* arg, char* out) {
  bool quote = arg[0] == 0;
  for (const char* p = arg; *p; p++)
    if ((unsigned char)*p <= 0x20) quote = true;
  size_t n = 0;
  if (quote) {
    if (out) out[n] = '"';
    n++;
  }
  for (const char* p = arg; *p; p++) {
    if (*p == '"') continue;
    if (out) out[n] = *p;
    n++;
  }
  if (quote) {
    if (out) out[n] = '"';
    n++;
  }
  return n;
}

// Splits a command line by the Windows rules: the program name ends at a
// blank or tab unless quoted (no escapes); in the arguments 2n backslashes
// before a quote give n backslashes and the quote opens or closes a quoted
// part, 2n + 1 give n backslashes and a literal quote, and "" inside a quoted
// part is a literal quote. Returns a heap array of heap strings, null-ended.
char** SplitCommandLine(const char* line) {
  size_t length = strlen(line);
  // No more arguments than characters + 1, none longer than the line.
  char** argv = static_cast<char**>(calloc(length / 2 + 3, sizeof(char*)));
  char* storage = static_cast<char*>(malloc(2 * length + 2));
  if (!argv || !storage) {
    free(argv);
    free(storage);
    return 0;
  }
  size_t count = 0;
  char* out = storage;
  const char* p = line;
  // The program name.
  argv[count++] = out;
  if (*p == '"') {
    for (p++; *p && *p != '"'; p++) *out++ = *p;
    if (*p == '"') p++;
  } else {
    for (; *p && *p != ' ' && *p != '\t'; p++) *out++ = *p;
  }
  *out++ = 0;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == 0) break;
    argv[count++] = out;
    p = TakeArgument(p, out);
  }
  argv[count] = 0;
  return argv;
}

}  // namespace plat
