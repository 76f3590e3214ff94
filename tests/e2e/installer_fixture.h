// The fixture of the end-to-end test suites: one harness per platform for
// the whole program, a test skipped where its platform cannot run, and
// work directory names made from the test's own name.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>

#include "tests/support/installer_harness.h"

class InstallerFixture : public ::testing::TestWithParam<Platform> {
 protected:
  void SetUp() override {
    static std::map<Platform, std::unique_ptr<InstallerHarness>> harnesses;
    auto& h = harnesses[GetParam()];
    if (!h) h = std::make_unique<InstallerHarness>(GetParam());
    harness = h.get();
    if (!harness->Skip().empty()) GTEST_SKIP() << harness->Skip();
  }
  bool Wine() const { return GetParam() == Platform::Wine; }

  // The test's name and label, with every character but letters and
  // digits made '_'.
  std::string CaseName(const std::string& label) const {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    name += "-" + label;
    for (char& c : name)
      if (!isalnum((unsigned char)c)) c = '_';
    return name;
  }

  // The run ended well: exit code 0 without a box, setup.exe ran to its
  // end, and neither the temporary root nor the work directory kept
  // anything.
  void ExpectCleanSuccess(const RunResult& run) {
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(run.messages.empty()) << run.log;
    EXPECT_TRUE(run.newTempEntries.empty()) << run.newTempEntries.front();
    EXPECT_TRUE(run.workEntries.empty()) << run.workEntries.front();
    ASSERT_TRUE(run.report.present) << run.log;
    EXPECT_TRUE(run.report.complete);
  }

  InstallerHarness* harness = nullptr;
};

inline std::string PlatformName(const ::testing::TestParamInfo<Platform>& info) {
  return info.param == Platform::Wine ? "Wine" : "Native";
}
