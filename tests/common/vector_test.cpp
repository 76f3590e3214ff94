// Vector: growth, deletion, resizing, copies and the index checks.
#include "common/vector.h"

#include <gtest/gtest.h>

#include "tests/support/failure_trap.h"

// The expected capacities follow twice the old one plus two: 0 gives 2, 2 gives 6, 6 gives 14. New
// blocks are thus needed at elements 1, 3 and 7, and the last loop shows that the values came
// through both moves.
TEST(Vector, CapacityGrowsTwoSixFourteen) {
  Vector<uint32_t> v;
  EXPECT_EQ(v.Capacity(), 0u);
  const uint32_t expected[] = {2, 2, 6, 6, 6, 6, 14};
  for (uint32_t i = 0; i < 7; i++) {
    v.Add(i);
    EXPECT_EQ(v.Capacity(), expected[i]) << "after " << i + 1 << " elements";
  }
  for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(v[i], i);
}

TEST(Vector, AddOfOwnElementWhileGrowing) {
  Vector<uint32_t> v;
  v.Add(7);
  v.Add(8);
  // Two elements fill the capacity of 2, so this Add has to grow while its argument may still
  // refer to the old block. Releasing that block before the element is read would lose the 7.
  v.Add(v[0]);  // the block moves while the element is copied
  EXPECT_EQ(v[2], 7u);
}

TEST(Vector, DeleteMovesLaterElementsDown) {
  Vector<uint32_t> v;
  for (uint32_t i = 0; i < 5; i++) v.Add(i * 10);
  // From 0, 10, 20, 30, 40 this leaves 0, 20, 30, 40 in the same order.
  v.Delete(1);
  ASSERT_EQ(v.Size(), 4u);
  EXPECT_EQ(v[0], 0u);
  EXPECT_EQ(v[1], 20u);
  EXPECT_EQ(v[3], 40u);
}

TEST(Vector, ResizeShortensAndFills) {
  Vector<uint8_t> v;
  v.Resize(3, 9);
  EXPECT_EQ(v.Size(), 3u);
  EXPECT_EQ(v[2], 9);
  v.Resize(1, 0);
  EXPECT_EQ(v.Size(), 1u);
  v.Clear();
  EXPECT_EQ(v.Size(), 0u);
  // Resizing from empty took exactly 3, not a step of the growth rule, and neither shortening nor
  // Clear gave the block back.
  EXPECT_EQ(v.Capacity(), 3u);
}

TEST(Vector, CopiesOwnTheirElements) {
  Vector<Vector<uint32_t>> outer;
  Vector<uint32_t> inner;
  inner.Add(1);
  outer.Add(inner);
  outer.Add(inner);
  outer[0].Add(2);
  Vector<Vector<uint32_t>> copy = outer;
  copy[1].Add(3);
  EXPECT_EQ(outer[0].Size(), 2u);
  EXPECT_EQ(outer[1].Size(), 1u);
  EXPECT_EQ(copy[1].Size(), 2u);
  // The one-element vector moves down into slot 0 and must still own its elements after the
  // removed two-element one is gone.
  outer.Delete(0);
  EXPECT_EQ(outer[0].Size(), 1u);
}

TEST(Vector, SwapExchangesElementsAndBlocks) {
  Vector<Vector<uint32_t>> a, b;
  Vector<uint32_t> inner;
  inner.Add(5);
  a.Add(inner);
  a.Add(inner);
  a.Add(inner);
  const Vector<uint32_t>* block = a.Data();
  a.Swap(b);
  EXPECT_EQ(a.Size(), 0u);
  EXPECT_EQ(a.Capacity(), 0u);
  ASSERT_EQ(b.Size(), 3u);
  EXPECT_EQ(b.Capacity(), 6u);
  EXPECT_EQ(b.Data(), block);  // nothing copied
  EXPECT_EQ(b[2][0], 5u);
}

TEST(Vector, IndexChecksEndTheRun) {
  Vector<uint32_t> v;
  v.Add(1);
  EXPECT_TRUE(EndsInFailure([&] { v.Delete(1); }));
  EXPECT_TRUE(EndsInFailure([&] { (void)v[1]; }));
  EXPECT_FALSE(EndsInFailure([&] { (void)v[0]; }));
}

TEST(Vector, ImpossibleSizeEndsTheRun) {
  Vector<uint64_t> v;
  // At 8 bytes each, 0x20000000 elements need 2^32 bytes, which is 0 in 32-bit arithmetic, so the
  // size must be checked before it is multiplied.
  EXPECT_TRUE(EndsInFailure([&] { v.Reserve(0x20000000u); }));
}
