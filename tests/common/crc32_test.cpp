// CRC-32: table entries, check values, and independence from alignment and
// from how the bytes are split among updates.
#include "common/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {
struct CrcTableReady {
  CrcTableReady() { CrcTableInit(); }
} crcTableReady;
}  // namespace

TEST(Crc32, TableEntries) {
  EXPECT_EQ(CrcTable[0], 0u);
  EXPECT_EQ(CrcTable[1], 0x77073096u);
  EXPECT_EQ(CrcTable[128], 0xEDB88320u);
  EXPECT_EQ(CrcTable[255], 0x2D02EF8Du);
}

TEST(Crc32, CheckValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"123456789", 0xCBF43926u},
      {"abc", 0x352441C2u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t size = (uint32_t)strlen(c.text);
    EXPECT_EQ(CalculateCrc(c.text, size), c.crc);
    EXPECT_TRUE(VerifyCrc(c.crc, c.text, size));
    EXPECT_FALSE(VerifyCrc(c.crc ^ 1, c.text, size));
  }
}

TEST(Crc32, ZeroSizeUpdateChangesNothing) {
  Crc32 crc{0x12345678u};
  crc.Update(nullptr, 0);
  EXPECT_EQ(crc.value, 0x12345678u);
}

// Every start offset against the word alignment, every split of the stream
// into up to three updates: the digest stays the plain byte-wise one.
TEST(Crc32, AlignmentAndSplitIndependence) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  std::vector<uint8_t> storage(64 + 8);
  for (auto& b : storage) b = (uint8_t)rng();
  for (uint32_t offset = 0; offset < 4; offset++) {
    const uint8_t* data = storage.data() + offset;
    for (uint32_t size : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 63u}) {
      uint32_t expected = 0xFFFFFFFFu;
      for (uint32_t i = 0; i < size; i++) expected = CrcTable[(expected ^ data[i]) & 0xFF] ^ (expected >> 8);
      expected = ~expected;
      EXPECT_EQ(CalculateCrc(data, size), expected) << "offset " << offset << " size " << size;
      for (uint32_t a = 0; a <= size; a++) {
        for (uint32_t b = a; b <= size; b++) {
          Crc32 crc{0xFFFFFFFFu};
          crc.Update(data, a);
          crc.Update(data + a, b - a);
          crc.Update(data + b, size - b);
          ASSERT_EQ(~crc.value, expected) << "offset " << offset << " size " << size << " split " << a << "," << b;
        }
      }
    }
  }
}

TEST(Crc32, OnePlusFourPlusThreeFromOddAddress) {
  alignas(4) uint8_t storage[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const uint8_t* data = storage + 1;
  Crc32 split{0xFFFFFFFFu};
  split.Update(data, 1);
  split.Update(data + 1, 4);
  split.Update(data + 5, 3);
  EXPECT_EQ(~split.value, CalculateCrc(data, 8));
}
