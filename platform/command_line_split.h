// The Windows rule for one argument of a command line, in both builds: the
// POSIX layer splits a child's command line with it, and the stub reads
// the switches of its command-line tail with it.
#pragma once

namespace plat {

// Copies the argument that starts at p (not a blank or tab) to out, undone
// by the Windows rules: blanks and tabs end it outside quotes; 2n
// backslashes before a quote give n backslashes and the quote opens or
// closes a quoted part, 2n + 1 give n backslashes and a literal quote; ""
// inside a quoted part is a literal quote. Writes the terminator and moves
// out past it; never writes more than the argument's text + 1 bytes.
// Returns the position behind the argument.
const char* TakeArgument(const char* p, char*& out);

}  // namespace plat
