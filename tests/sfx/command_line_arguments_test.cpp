// The tail's arguments as the Windows rules split them, for the
// configuration's switches.
#include "sfx/command_line_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/heap.h"

// Splits each tail into one block of strings, walks it with NextArgument and compares the copies;
// a tail has no program name, so its first word is already an argument.
TEST(CommandLineArguments, SplitsByTheWindowsRules) {
  struct Case {
    const char* label;
    const char* tail;
    std::vector<std::string> arguments;
  } cases[] = {
      {"empty", "", {}},
      {"blanks only", " \t ", {}},
      {"two switches", " /S  /extract", {"/S", "/extract"}},
      {"quoted folder with blanks", " /extract \"C:\\Program Files\\x\"", {"/extract", "C:\\Program Files\\x"}},
      {"quotes inside an argument", "a\"b c\"d", {"ab cd"}},
      {"empty quoted argument", "\"\" x", {"", "x"}},
      {"backslashes before a quote halve", "a\\\\\"b c\"", {"a\\b c"}},
      {"odd backslashes give a quote", "a\\\"b", {"a\"b"}},
      {"backslashes elsewhere stay", "C:\\x\\ y", {"C:\\x\\", "y"}},
      {"doubled quote inside quotes", "\"a\"\"b\" c", {"a\"b", "c"}},
      {"unclosed quote runs to the end", "\"a b", {"a b"}},
      {"tab separates", "a\tb", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A nonzero start shows that the count is set to 0 for an empty tail.
    uint32_t count = 99;
    char* block = SplitArguments(c.tail, &count);
    std::vector<std::string> got;
    const char* a = block;
    // The count alone ends the walk, since an empty string can be a real argument, as in "" x.
    for (uint32_t i = 0; i < count; i++, a = NextArgument(a)) got.push_back(a);
    EXPECT_EQ(got, c.arguments);
    // One release frees all the arguments, so they are copied first.
    HeapRelease(block);
  }
}
