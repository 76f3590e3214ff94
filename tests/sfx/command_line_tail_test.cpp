// The command-line tail and the setup command line built from it.
#include "sfx/command_line_tail.h"

#include <gtest/gtest.h>

#include <string>

// Compares what remains of each line after the program name, which ends at its closing quote or,
// unquoted, at a blank or control character; control characters after it, tabs included, are
// skipped, but a blank is kept.
TEST(CommandLineTail, Cases) {
  struct Case {
    const char* label;
    const char* line;
    // A leading blank ends an empty name at once, so " x.exe /S" is all tail.
    const char* tail;
  } cases[] = {
      {"quoted name, blank, /S", "\"C:\\a b\\x.exe\" /S", " /S"},
      {"unquoted name only", "x.exe", ""},
      {"unquoted name, tab, /S", "x.exe\t/S", "/S"},
      {"unquoted name, blank, /S", "x.exe /S", " /S"},
      {"unclosed quote", "\"C:\\a b\\x.exe /S", ""},
      {"leading blank", " x.exe /S", " x.exe /S"},
      {"empty line", "", ""},
      {"control characters skipped, blank kept", "x.exe\x01\x1f /S", " /S"},
      {"control characters then text", "\"x\"\x02\x03/S \"q\"", "/S \"q\""},
      {"quoted name directly followed by text", "\"x\"abc", "abc"},
      {"leading control character is no name", "\x01x.exe", "x.exe"},
      {"high bytes belong to the name", "\xC3\xA9.exe /S", " /S"},
      {"empty quoted name", "\"\" a", " a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(CommandLineTail(c.line), c.tail);
  }
}
