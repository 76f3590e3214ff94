// WideString and the path helpers: edge cases of indices, cuts, the cached
// 8-bit form, UTF-8 conversion and impossible sizes.
#include "common/wide_string.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/failure_trap.h"

namespace {
WideString W(const char* ascii) { return WideString::FromNarrow(ascii); }
// Copying into a std::string makes the comparisons below go by text, not by pointer, and keeps the
// result valid after a temporary WideString and its cached 8-bit form are gone.
std::string N(const WideString& s) { return s.ToNarrow(); }
}  // namespace

TEST(WideString, IndicesAndSearch) {
  WideString s = W("ab\\cb");
  EXPECT_EQ(s.Length(), 5u);
  EXPECT_EQ(s.CharAt(0), 'a');
  // The index equal to the length is allowed and reads the terminating zero; index 6 is the first
  // one refused.
  EXPECT_EQ(s.CharAt(5), 0);
  EXPECT_TRUE(EndsInFailure([&] { s.CharAt(6); }));
  EXPECT_EQ(s.Find('b'), 1);
  EXPECT_EQ(s.Find('b', 2), 4);
  // A start at or past the end is an ordinary miss and gives -1, unlike CharAt, which ends the run
  // on an index past the terminator.
  EXPECT_EQ(s.Find('b', 5), -1);
  EXPECT_EQ(s.Find('b', 100), -1);
  EXPECT_EQ(s.Find('z'), -1);
  EXPECT_EQ(s.ReverseFind('b'), 4);
  EXPECT_EQ(s.ReverseFind('a'), 0);
  // A default-constructed string must answer like an empty one, terminator included.
  EXPECT_EQ(WideString().ReverseFind('a'), -1);
  EXPECT_EQ(WideString().Find('a', 0), -1);
  EXPECT_EQ(WideString().CharAt(0), 0);
}

// Mid and Left shorten a range that runs over the end and return an empty string when the start is
// at or past it. In the huge case 4 + 0xFFFFFFFF would wrap to 3 in 32 bits, so the count has to
// be compared with what is left after the start, here 1.
TEST(WideString, CutsAreClamped) {
  struct Case {
    const char* label;
    WideString got;
    const char* expected;
  } cases[] = {
      {"Mid(2,10) of five", W("abcde").Mid(2, 10), "cde"},
      {"Mid(1,2)", W("abcde").Mid(1, 2), "bc"},
      {"Mid at end", W("abcde").Mid(5, 3), ""},
      {"Mid past end", W("abcde").Mid(9, 3), ""},
      {"Mid huge n", W("abcde").Mid(4, 0xFFFFFFFFu), "e"},
      {"Left(3)", W("abcde").Left(3), "abc"},
      {"Left(99)", W("abcde").Left(99), "abcde"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(N(c.got), c.expected);
  }
  struct DeleteCase {
    uint32_t start, n;
    const char* expected;
  } deletes[] = {{0, 1, "bcde"}, {1, 2, "ade"}, {3, 99, "abc"}, {5, 1, "abcde"}, {9, 1, "abcde"}, {0, 0xFFFFFFFFu, ""}};
  // Delete clamps in the same way: (3,99) removes only "de", while a start of 5 or 9 removes
  // nothing.
  for (const DeleteCase& d : deletes) {
    SCOPED_TRACE(testing::Message() << "Delete(" << d.start << "," << d.n << ")");
    WideString s = W("abcde");
    s.Delete(d.start, d.n);
    EXPECT_EQ(N(s), d.expected);
    // The terminator has to move down with the text, since the string may have become shorter.
    EXPECT_EQ(s.CharAt(s.Length()), 0);
  }
}

TEST(WideString, ReplaceAppendCompare) {
  WideString s = W("a/b/c");
  EXPECT_EQ(s.Replace('/', '\\'), 2u);
  EXPECT_EQ(N(s), "a\\b\\c");
  // The result counts the units changed, so a second pass finds nothing left to replace.
  EXPECT_EQ(s.Replace('/', '\\'), 0u);
  // Source and target are one buffer here. A copy that ran until the terminator would overwrite
  // the zero it is looking for, and a growing buffer must not be released before its old text is
  // read; the 5 units have to become exactly 10.
  s.Append(s);  // from its own text
  EXPECT_EQ(N(s), "a\\b\\ca\\b\\c");
  // Self-assignment must not release the text before copying it.
  s = s;
  EXPECT_EQ(s.Length(), 10u);
  EXPECT_EQ(N(W("ab") + W("cd")), "abcd");
  EXPECT_TRUE(W("abc") != "abd");
  EXPECT_TRUE(W("abc") != "ab");
  EXPECT_TRUE(W("abc") != "ABC");  // exact, no case folding
  EXPECT_FALSE(W("abc") != "abc");
  EXPECT_TRUE(WideString() == "");
  const uint16_t units[] = {'x', 'y', 0};
  EXPECT_EQ(N(WideString(units)), "xy");
  // The cast selects the constructor for 16-bit text; null counts as empty there, as it does in
  // FromNarrow.
  EXPECT_EQ(WideString(static_cast<const uint16_t*>(nullptr)).Length(), 0u);
  EXPECT_EQ(WideString::FromNarrow(nullptr).Length(), 0u);
}

TEST(WideString, NarrowCacheFollowsChanges) {
  WideString empty;
  EXPECT_STREQ(empty.ToNarrow(), "");
  WideString s = W("abc");
  // This pointer belongs to the string's cache, so it is only compared before the next change to
  // s. After that the test looks at the text, because a rebuilt cache could lie at the same
  // address.
  const char* first = s.ToNarrow();
  EXPECT_EQ(s.ToNarrow(), first);  // cached, not converted again
  s.Append(W("d"));
  EXPECT_STREQ(s.ToNarrow(), "abcd");
  s.Replace('a', 'z');
  EXPECT_STREQ(s.ToNarrow(), "zbcd");
  s.Delete(0, 1);
  EXPECT_STREQ(s.ToNarrow(), "bcd");
  WideString copy = s;
  // The copy needs a cache of its own: with a shared buffer, changing or destroying one string
  // would spoil the other's 8-bit text.
  EXPECT_NE(copy.ToNarrow(), s.ToNarrow());
  EXPECT_STREQ(copy.ToNarrow(), "bcd");
}

// 8-bit text is UTF-8 here: any valid UTF-8 converts both ways unchanged;
// anything else ends the run.
TEST(WideString, Utf8Conversion) {
  // The units column counts 16-bit units, not bytes or characters. A code point above U+FFFF takes
  // two of them; U+10FFFF, for instance, becomes DBFF DFFF.
  struct Case {
    const char* label;
    const char* utf8;
    uint32_t units;
  } valid[] = {
      {"ascii", "setup.exe", 9},
      {"two-byte", "\xC3\xA9t\xC3\xA9", 3},
      {"three-byte", "\xE6\x97\xA5\xE6\x9C\xAC", 2},
      {"four-byte becomes a pair", "\xF0\x9F\x98\x80", 2},
      {"highest code point", "\xF4\x8F\xBF\xBF", 2},
  };
  for (const Case& c : valid) {
    SCOPED_TRACE(c.label);
    WideString s = WideString::FromNarrow(c.utf8);
    EXPECT_EQ(s.Length(), c.units);
    EXPECT_STREQ(s.ToNarrow(), c.utf8);
    EXPECT_FALSE(s != c.utf8);
  }
  const char* invalid[] = {
      "\x80",              // lone continuation
      "\xC3",              // cut sequence
      "a\xC3(",            // bad continuation
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xFF",
  };
  for (const char* bad : invalid) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_TRUE(EndsInFailure([&] { WideString::FromNarrow(bad); }));
    WideString kept = W("kept");
    // TryFromNarrow is the form for callers that can handle bad text: it returns false where
    // FromNarrow ends the run, and leaves the target as it was.
    EXPECT_FALSE(WideString::TryFromNarrow(bad, kept));
    EXPECT_EQ(N(kept), "kept");
  }
  const uint16_t loneHigh[] = {'a', 0xD800, 'b'};
  const uint16_t loneLow[] = {0xDC00};
  // The arrays have no terminating zero, so the lengths are passed. A surrogate without its
  // partner has no UTF-8 form, and the failure comes from ToNarrow, where the conversion takes
  // place.
  EXPECT_TRUE(EndsInFailure([&] { WideString(loneHigh, 3).ToNarrow(); }));
  EXPECT_TRUE(EndsInFailure([&] { WideString(loneLow, 1).ToNarrow(); }));
  // A name of many three-byte characters fits its buffer.
  std::string wide;
  // 300 units become 900 bytes, so a buffer sized at two bytes a unit, 600 in all, would be too
  // small.
  for (int i = 0; i < 300; i++) wide += "\xE2\x82\xAC";
  EXPECT_EQ(WideString::FromNarrow(wide.c_str()).Length(), 300u);
  EXPECT_EQ(N(WideString::FromNarrow(wide.c_str())), wide);
}

TEST(WideString, ImpossibleSizesEndTheRun) {
  const uint16_t unit = 'a';
  // The text is never read: the size is refused first.
  EXPECT_TRUE(EndsInFailure([&] { WideString(&unit, 0x40000000u); }));
  // Adding one unit for the terminator to this length would wrap to 0 in 32 bits, so the length
  // itself has to be checked first.
  EXPECT_TRUE(EndsInFailure([&] { WideString(&unit, 0xFFFFFFFFu); }));
}

TEST(PathHelpers, TrailingBackslash) {
  struct Case {
    const char* in;
    const char* added;  // AddTrailingBackslash
    const char* with;   // WithTrailingBackslash
  } cases[] = {
      {"", "", "\\"},
      {"C:\\temp", "C:\\temp\\", "C:\\temp\\"},
      {"C:\\temp\\", "C:\\temp\\", "C:\\temp\\"},
      {"\\", "\\", "\\"},
      {"a/", "a/\\", "a/\\"},
  };
  // The two helpers differ only on the empty path: AddTrailingBackslash leaves it empty,
  // WithTrailingBackslash returns a single backslash. A forward slash at the end does not count as
  // a backslash, so "a/" still gets one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    WideString path = W(c.in);
    EXPECT_EQ(N(WithTrailingBackslash(path)), c.with);
    // WithTrailingBackslash must leave its argument alone; this is checked before
    // AddTrailingBackslash changes path in place.
    EXPECT_EQ(N(path), c.in);
    AddTrailingBackslash(path);
    EXPECT_EQ(N(path), c.added);
  }
}
