// Every input the fuzzers found a fault with, kept as one tiny file per
// fault in fuzz/regressions/<target>/, goes through its target again: each
// must now be rejected cleanly (the failure routine, no broken rule, no
// sanitizer report) or, where a file says so in its name (a "-accept"
// suffix), be accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace fs = std::filesystem;

namespace {

class FuzzRegressions : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzRegressions, EachIsRejectedCleanly) {
  FuzzEntry entry = FindFuzzTarget(GetParam());
  ASSERT_NE(entry, nullptr);
  fs::path dir = fs::path(LV_FUZZ_REGRESSION_DIR) / GetParam();
  if (!fs::exists(dir)) GTEST_SKIP() << "no regressions for this target";
  std::vector<fs::path> files;
  for (auto& f : fs::directory_iterator(dir)) files.push_back(f.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    bool accept = file.filename().string().find("-accept") != std::string::npos;
    FuzzOutcome outcome = entry(bytes.data(), bytes.size());
    EXPECT_EQ(outcome, accept ? FuzzOutcome::Accepted : FuzzOutcome::Rejected);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions,
                         ::testing::Values("archive", "header", "lzma", "bcj2", "folder", "roundtrip", "extract",
                                           "configuration"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
