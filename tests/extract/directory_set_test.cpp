// DirectorySet: exact lookups of path prefixes, the made flag, growth and
// clearing.
#include "extract/directory_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::u16string Path(int i) {
  return u"out\\dir" + std::u16string(1, (char16_t)('a' + i % 26)) + u"\\" + std::u16string(i / 26 + 1, u'x');
}
const uint16_t* Units(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.data()); }
}  // namespace

TEST(DirectorySet, KnowsWhatWasAddedByItsExactPrefix) {
  DirectorySet set;
  bool made = true;
  std::u16string full = u"out\\a\\b\\file.txt";
  EXPECT_FALSE(set.Contains(Units(full), 7, &made));
  set.Add(Units(full), 5, true);   // out\a
  set.Add(Units(full), 7, false);  // out\a\b
  ASSERT_TRUE(set.Contains(Units(full), 5, &made));
  EXPECT_TRUE(made);
  ASSERT_TRUE(set.Contains(Units(full), 7, &made));
  EXPECT_FALSE(made);
  // Neither a shorter prefix nor the same directory spelled with a slash.
  EXPECT_FALSE(set.Contains(Units(full), 3, &made));
  std::u16string slashed = u"out\\a/b";
  EXPECT_FALSE(set.Contains(Units(slashed), 7, &made));
  // Added again, a directory takes what is known of it now.
  set.Add(Units(full), 5, false);
  ASSERT_TRUE(set.Contains(Units(full), 5, &made));
  EXPECT_FALSE(made);
  set.Clear();
  EXPECT_FALSE(set.Contains(Units(full), 5, &made));
}

TEST(DirectorySet, HoldsThousandsOfDirectories) {
  DirectorySet set;
  const int count = 5000;
  for (int i = 0; i < count; i++) {
    std::u16string p = Path(i);
    set.Add(Units(p), (uint32_t)p.size(), i % 3 == 0);
  }
  for (int i = 0; i < count; i++) {
    std::u16string p = Path(i);
    bool made = false;
    ASSERT_TRUE(set.Contains(Units(p), (uint32_t)p.size(), &made)) << i;
    EXPECT_EQ(made, i % 3 == 0) << i;
  }
  std::u16string other = u"out\\elsewhere";
  bool made = false;
  EXPECT_FALSE(set.Contains(Units(other), (uint32_t)other.size(), &made));
}
