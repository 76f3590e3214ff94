// HandleRegistry: the bar's range and position sequence, removal of the
// first match only, and CloseAllHandles keeping the list.
#include "common/handle_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> events;

void Record(bool isRange, uint32_t value) { events.push_back((isRange ? "range " : "pos ") + std::to_string(value)); }

// Values that are no open descriptor, so closing them does nothing.
plat::Handle Fake(uint32_t i) { return (plat::Handle)0x80000000u + i; }

class HandleRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    HandleRegistryInit();
    events.clear();
    SetProgressObserver(&Record);
  }
  void TearDown() override {
    SetProgressObserver(nullptr);
    HandleRegistryInit();
  }
};

}  // namespace

TEST_F(HandleRegistryTest, RangeDoublesAndPositionFollowsCount) {
  // One row per registration: the messages it sends.
  const std::vector<std::vector<std::string>> expected = {
      {"range 2", "pos 0"},  {"pos 1"}, {"range 6", "pos 2"}, {"pos 3"}, {"pos 4"}, {"pos 5"},
      {"range 14", "pos 6"}, {"pos 7"},
  };
  for (uint32_t i = 0; i < expected.size(); i++) {
    SCOPED_TRACE(testing::Message() << "registration " << i + 1);
    events.clear();
    RegisterHandle(Fake(i));
    EXPECT_EQ(events, expected[i]);
  }
  EXPECT_EQ(RegisteredHandleCount(), 8u);
}

TEST_F(HandleRegistryTest, FailedOpensCountToo) {
  RegisterHandle(plat::InvalidHandle);
  RegisterHandle(plat::InvalidHandle);
  EXPECT_EQ(events, (std::vector<std::string>{"range 2", "pos 0", "pos 1"}));
}

TEST_F(HandleRegistryTest, RangeBoundLosesHighBits) {
  // The range is set at counts 1, 3, 7, ..., 2^k - 1; at 65,535 the bound
  // 131,070 no longer fits the bar's 16 bits.
  SetProgressObserver(nullptr);
  for (uint32_t i = 0; i < 65534; i++) RegisterHandle(Fake(i));
  SetProgressObserver(&Record);
  RegisterHandle(Fake(65534));
  EXPECT_EQ(events, (std::vector<std::string>{"range 65534", "pos 65534"}));
}

TEST_F(HandleRegistryTest, UnregisterRemovesFirstMatchOnly) {
  RegisterHandle(Fake(1));
  RegisterHandle(Fake(2));
  RegisterHandle(Fake(1));
  events.clear();
  UnregisterHandle(Fake(9));  // not there
  EXPECT_EQ(RegisteredHandleCount(), 3u);
  UnregisterHandle(Fake(1));
  ASSERT_EQ(RegisteredHandleCount(), 2u);
  EXPECT_EQ(RegisteredHandle(0), Fake(2));
  EXPECT_EQ(RegisteredHandle(1), Fake(1));
  EXPECT_TRUE(events.empty());  // the bar is not moved back
}

TEST_F(HandleRegistryTest, CloseAllHandlesKeepsTheList) {
  RegisterHandle(Fake(1));
  RegisterHandle(Fake(2));
  CloseAllHandles();
  EXPECT_EQ(RegisteredHandleCount(), 2u);
}

// Files are closed once written: the bar goes on counting every open, not
// the handles still held.
TEST_F(HandleRegistryTest, BarCountsOpensNotHeldHandles) {
  for (uint32_t i = 0; i < 3; i++) {
    RegisterHandle(Fake(i));
    UnregisterHandle(Fake(i));
  }
  events.clear();
  RegisterHandle(Fake(3));
  EXPECT_EQ(events, (std::vector<std::string>{"pos 3"}));
  EXPECT_EQ(RegisteredHandleCount(), 1u);
}
