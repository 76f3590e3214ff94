// Splitting item paths, and the paths that may not leave the output
// directory.
#include "extract/item_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how an item path is cut into parts and which paths count as staying inside the output
// directory. Test strings are UTF-16 literals, converted to the wide string type and back by unit
// count. The first test renders the parts as one string to compare. The second feeds a table of
// paths to the containment check, both as parts and whole.
WideString Wide(const std::u16string& text) { return WideString((const uint16_t*)text.data(), (uint32_t)text.size()); }

std::u16string Narrowed(const WideString& s) { return std::u16string((const char16_t*)s.Units(), s.Length()); }

// Parts joined by "|".
std::u16string Split(const std::u16string& path) {
  Vector<WideString> parts;
  SplitItemPath(Wide(path), parts);
  std::u16string joined;
  for (uint32_t i = 0; i < parts.Size(); i++) joined += (i ? u"|" : u"") + Narrowed(parts[i]);
  // The count tells no parts ("#0") from one empty part ("#1"), which the joined text alone
  // cannot. It is one character, so it reads as a digit only up to nine parts.
  return joined + u"#" + std::u16string(1, (char16_t)(u'0' + parts.Size()));
}

}  // namespace

TEST(ItemPath, SplitsAtEverySeparatorKeepingEmptyParts) {
  EXPECT_EQ(Split(u""), u"#0");
  EXPECT_EQ(Split(u"a"), u"a#1");
  EXPECT_EQ(Split(u"a\\b"), u"a|b#2");
  EXPECT_EQ(Split(u"a/b\\c"), u"a|b|c#3");
  EXPECT_EQ(Split(u"a\\\\b"), u"a||b#3");
  EXPECT_EQ(Split(u"a\\"), u"a|#2");
  EXPECT_EQ(Split(u"\\"), u"|#2");
}

TEST(ItemPath, RefusesPathsThatLeaveTheDirectory) {
  struct Case {
    std::u16string path;
    bool contained;
  };
  // An empty part is accepted in the middle or at the end ("a\\\\b", "a\\") but not at the start
  // ("\\a"). The \x01 literal is split because a hex escape would take the following b as another
  // digit.
  const Case cases[] = {
      {u"a", true},
      {u"dir\\sub\\a.txt", true},
      {u"dir/sub/a.txt", true},
      {u".\\a", true},
      {u"a\\.\\b", true},
      {u"a\\\\b", true},
      {u"a\\", true},
      {u"..a\\b", true},
      // Windows device names and trimmed names; names close to them are fine.
      {u"console.txt", true},
      {u"auxiliary", true},
      {u"com10", true},
      {u"lpt", true},
      {u"a.b", true},
      {u"nul_file", true},
      {u"d\\.con", true},
      {u"com\u00b4", true},
      {u"con", false},
      {u"NUL", false},
      {u"aux.txt", false},
      {u"d\\Prn.tar.gz", false},
      {u"COM1.log", false},
      {u"com0", false},
      {u"lpt9\\x", false},
      {u"LPT\u00b9", false},
      {u"com\u00b2.txt", false},
      {u"lpt\u00b3", false},
      {u"nul .txt", false},
      {u"CONIN$", false},
      {u"conout$.x", false},
      {u"a.", false},
      {u"a ", false},
      {u"dir.\\b", false},
      {u"dir \\b", false},
      {u"...", false},
      {u"con.", false},
      {u"n\u00e4me \u4e2d", true},
      {u"..", false},
      {u"..\\a", false},
      {u"a\\..\\b", false},
      {u"a/../b", false},
      {u"a\\..", false},
      {u"\\a", false},
      {u"/a", false},
      {u"\\\\server\\share\\a", false},
      {u"C:a", false},
      {u"C:\\a", false},
      {u"a:stream", false},
      {u"a<b", false},
      {u"a>b", false},
      {u"a\"b", false},
      {u"a|b", false},
      {u"a?b", false},
      {u"a*b", false},
      {u"a\x01"
       u"b",
       false},
      {u"a\\\x1f", false},
      {u"a\tb", false},
  };
  for (const Case& c : cases) {
    // Narrowing cuts each unit to a char, so non-ASCII paths look garbled in the trace; the checks
    // use the full path.
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    Vector<WideString> parts;
    SplitItemPath(Wide(c.path), parts);
    EXPECT_EQ(IsContainedItemPath(parts), c.contained);
    EXPECT_EQ(IsContainedItemPath(Wide(c.path)), c.contained);
  }
}
