// The packer's own arithmetic: sizes and times on the command line, x86
// detection, the stub's window and the folder plan.
#include <gtest/gtest.h>

#include "tools/lvpack_cli.h"
#include "tools/lvpack_error.h"
#include "tools/lvpack_plan.h"

using namespace lvpack;

TEST(LvpackCli, SizesAndTimes) {
  struct {
    const char* text;
    uint64_t value;
  } sizes[] = {{"4096", 4096}, {"64k", 65536}, {"64M", 64u << 20}, {"1GiB", 1u << 30}, {"512KB", 512u << 10}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSize(c.text, "--dict"), c.value);
  }
  for (const char* bad : {"", "k", "12x", "-1", "1.5M", "99999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseSize(bad, "--dict"), UsageError);
  }

  struct {
    const char* text;
    int64_t value;
  } times[] = {{"0", 0},
               {"@1700000000", 1700000000},
               {"2024-05-01", 1714521600},
               {"2024-05-01T12:00:00", 1714564800},
               {"2024-05-01 12:00:00Z", 1714564800}};
  for (const auto& c : times) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseTime(c.text, "--mtime"), c.value);
  }
  for (const char* bad : {"", "yesterday", "2024-13-01", "2024-05-01T25:00:00", "@x", "2024-05-01junk"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseTime(bad, "--mtime"), UsageError);
  }
}
