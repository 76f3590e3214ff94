// CRC-32: table entries, check values, and independence from alignment and
// from how the bytes are split among updates, for the folding update and
// for the table update alone.
#include "common/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {
struct CrcTableReady {
  CrcTableReady() {
    CrcTableInit();
    folding = CrcFolding;
  }
  bool folding;  // what CrcTableInit found in the processor
} crcTableReady;

uint32_t ByteWise(uint32_t v, const uint8_t* p, size_t size) {
  for (size_t i = 0; i < size; i++) v = CrcTable[(v ^ p[i]) & 0xFF] ^ (v >> 8);
  return v;
}

// The digest of size bytes passed in three updates, cut at a and b.
uint32_t InThreePieces(const uint8_t* data, uint32_t a, uint32_t b, uint32_t size) {
  Crc32 crc{0xFFFFFFFFu};
  crc.Update(data, a);
  crc.Update(data + a, b - a);
  crc.Update(data + b, size - b);
  return ~crc.value;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = (uint8_t)rng();
  return bytes;
}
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
      const uint32_t expected = ~ByteWise(0xFFFFFFFFu, data, size);
      EXPECT_EQ(CalculateCrc(data, size), expected) << "offset " << offset << " size " << size;
      for (uint32_t a = 0; a <= size; a++) {
        for (uint32_t b = a; b <= size; b++)
          ASSERT_EQ(InThreePieces(data, a, b, size), expected)
              << "offset " << offset << " size " << size << " split " << a << "," << b;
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

TEST(Crc32, FoldsWhereTheProcessorMultipliesWithoutCarries) {
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_EQ(crcTableReady.folding, __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2"));
#else
  EXPECT_FALSE(crcTableReady.folding);
#endif
}

// The same digests with the folding update (where the processor has it) and
// with the table update alone.
class Crc32Update : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !crcTableReady.folding) GTEST_SKIP() << "no carry-less multiply on this processor";
    CrcFolding = GetParam();
  }
  void TearDown() override { CrcFolding = crcTableReady.folding; }
};

INSTANTIATE_TEST_SUITE_P(Paths, Crc32Update, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Folding" : "Table"; });

// Every length up to a few hundred bytes (below, at and past the 64 bytes
// that folding takes, with every tail) and a few large ones, from every
// offset within a 16-byte line.
TEST_P(Crc32Update, EveryLengthAndOffset) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  const std::vector<uint8_t> storage = RandomBytes(rng, (1u << 20) + 100);
  std::vector<uint32_t> sizes;
  for (uint32_t size = 0; size <= 300; size++) sizes.push_back(size);
  for (uint32_t size : {1023u, 4096u, 65536u + 63, (1u << 20) + 17}) sizes.push_back(size);
  for (uint32_t size : sizes) {
    for (uint32_t offset = 0; offset<16; offset += size> 300 ? 5 : 1) {
      const uint8_t* data = storage.data() + offset;
      ASSERT_EQ(CalculateCrc(data, size), ~ByteWise(0xFFFFFFFFu, data, size))
          << "size " << size << " offset " << offset;
    }
  }
}

// Data in pieces cut around the 16- and 64-byte boundaries, with each
// piece starting from the register the last one left.
TEST_P(Crc32Update, SplitsAroundBlockBoundaries) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  const std::vector<uint8_t> storage = RandomBytes(rng, 4200);
  const uint32_t cuts[] = {0, 1, 3, 15, 16, 17, 63, 64, 65, 127, 128, 129, 200};
  for (uint32_t size : {64u, 65u, 130u, 257u, 4133u}) {
    for (uint32_t offset : {0u, 3u, 8u}) {
      const uint8_t* data = storage.data() + offset;
      const uint32_t expected = ~ByteWise(0xFFFFFFFFu, data, size);
      for (uint32_t first : cuts) {
        for (uint32_t second : cuts) {
          uint32_t a = first < size ? first : size;
          uint32_t b = a + second < size ? a + second : size;
          ASSERT_EQ(InThreePieces(data, a, b, size), expected)
              << "size " << size << " offset " << offset << " split " << a << "," << b;
        }
      }
    }
  }
}

// A long stream in pieces of random sizes, as the extraction hands them on.
TEST_P(Crc32Update, StreamInRandomPieces) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  const std::vector<uint8_t> data = RandomBytes(rng, 300000);
  Crc32 crc{0xFFFFFFFFu};
  for (size_t done = 0; done < data.size();) {
    uint32_t piece = (uint32_t)std::min<size_t>(rng() % 5000, data.size() - done);
    crc.Update(data.data() + done, piece);
    done += piece;
  }
  EXPECT_EQ(crc.value, ByteWise(0xFFFFFFFFu, data.data(), data.size()));
}
