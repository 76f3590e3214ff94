// InBuffer, RangeDecoder and the bit-tree decoders.
#include "codecs/range_decoder.h"

#include <gtest/gtest.h>

#include "codecs/bit_tree_decoder.h"
#include "tests/support/codec_test_streams.h"
#include "tools/encode/binary_range_coder.h"

// Init already pulls bytes for the code, so the single call to the source happens there, and the
// reads after it find the end remembered. At the end ReadByte() gives 0, while ReadByte(b) returns
// false and leaves b as it was.
TEST(InBuffer, EmptyStreamIsAskedOnceAndReadsAsZeros) {
  CodecSource source({});
  RangeDecoder rc(16);
  rc.Init(&source);
  EXPECT_EQ(rc.code, 0u);
  EXPECT_EQ(rc.range, 0xFFFFFFFFu);
  EXPECT_EQ(source.calls, 1);
  EXPECT_EQ(rc.inBuffer.ReadByte(), 0);
  uint8_t b = 0x55;
  EXPECT_FALSE(rc.inBuffer.ReadByte(b));
  EXPECT_EQ(b, 0x55);
  EXPECT_EQ(source.calls, 1);
}

TEST(InBuffer, InitReadsFiveBytesPaddingWithZeros) {
  // The first of the five bytes is shifted out of the 32-bit code, so 0xAA leaves no trace: 12 34
  // and two padding zeros remain.
  CodecSource source({0xAA, 0x12, 0x34});
  RangeDecoder rc(16);
  rc.Init(&source);
  EXPECT_EQ(rc.code, 0x12340000u);
}

TEST(InBuffer, ExhaustedStreamIsNotAskedAgainUntilInit) {
  CodecSource source({1});
  InBuffer in(16);
  in.Init(&source);
  EXPECT_EQ(in.ReadByte(), 1);
  EXPECT_EQ(in.ReadByte(), 0);  // the stream reports its end
  source.data.push_back(2);     // ... and would have data again
  EXPECT_EQ(in.ReadByte(), 0);
  // One call delivered the 1 and one reported the end; the third read made none.
  EXPECT_EQ(source.calls, 2);
  in.Init(&source);
  EXPECT_EQ(in.ReadByte(), 2);
}

TEST(InBuffer, ShortReadsAreRefilledAndReadBytesExactReportsTheEnd) {
  CodecSource source({1, 2, 3, 4, 5, 6, 7}, 2);
  InBuffer in(4);
  in.Init(&source);
  uint8_t four[4] = {};
  EXPECT_TRUE(in.ReadBytesExact(four, 4));
  EXPECT_EQ(four[3], 4);
  // Only 5, 6 and 7 are left for this request. They are delivered although the result is false,
  // and 0xEE shows that the fourth place is not written.
  uint8_t rest[4] = {0, 0, 0, 0xEE};
  EXPECT_FALSE(in.ReadBytesExact(rest, 4));
  EXPECT_EQ(rest[0], 5);
  EXPECT_EQ(rest[2], 7);
  EXPECT_EQ(rest[3], 0xEE);
  // Starts at 99 so that a count left unset by the empty read would show.
  uint32_t processed = 99;
  in.ReadBytes(rest, 0, &processed);
  EXPECT_EQ(processed, 0u);
}

TEST(RangeDecoder, BitAdaptsByThirtySecondsOfTheRest) {
  for (uint32_t expected : {0u, 1u}) {
    SCOPED_TRACE(expected);
    // code just below / at the bound of 0x7FFFFC00
    std::vector<uint8_t> bytes =
        expected ? std::vector<uint8_t>{0, 0x7F, 0xFF, 0xFC, 0x00} : std::vector<uint8_t>{0, 0x7F, 0xFF, 0xFB, 0xFF};
    CodecSource source(bytes);
    RangeDecoder rc(16);
    rc.Init(&source);
    ProbabilityModel m{5, 1024};
    EXPECT_EQ(rc.DecodeBit(&m), expected);
    // A 0 adds (2048 - 1024) / 32 = 32, giving 1056; a 1 takes away 1024 / 32 = 32, giving 992.
    EXPECT_EQ(m.probability, expected ? 992u : 1056u);
    EXPECT_EQ(rc.range, expected ? 0xFFFFFFFFu - 0x7FFFFC00u : 0x7FFFFC00u);
  }
}

// The tree walks decide without a branch; the result, the adapted
// probability and the coder's state must be Bit's, at the bound and either
// side of it, for probabilities at both ends and for other shifts.
TEST(RangeDecoder, DecisionWithoutBranchMatchesBit) {
  // With a shift of 5, 31 and 2017 are so near their ends that the step towards that end rounds to
  // 0, while at 32 and 2016 it is still 1.
  const uint32_t probs[] = {1, 31, 32, 33, 1024, 2015, 2016, 2017, 2047};
  for (uint32_t moveBits : {4u, 5u, 8u}) {
    for (uint32_t prob : probs) {
      // Any split of 0x01000000 leaves a range below 2^24, so these cases also cover the refill by
      // a byte.
      for (uint32_t range : {0xFFFFFFFFu, 0x01000000u, 0x80000001u}) {
        const uint32_t bound = (range >> NumBitModelTotalBits) * prob;
        for (uint32_t code : {0u, bound - 1, bound, bound + 1, range - 1}) {
          if (code >= range) continue;
          SCOPED_TRACE(testing::Message() << moveBits << " " << prob << " " << range << " " << code);
          CodecSource source(std::vector<uint8_t>(16, 0xA5));
          RangeDecoder rc(16);
          rc.Init(&source);
          // Range and code are set by hand after Init, which reaches exact bounds without building
          // a stream for each.
          rc.range = range;
          rc.code = code;
          RangeState a(rc), b(rc);
          uint32_t pa = prob, pb = prob;
          EXPECT_EQ(b.BitWithoutBranch(pb, moveBits), a.Bit(pa, moveBits));
          EXPECT_EQ(pb, pa);
          EXPECT_EQ(b.range, a.range);
          EXPECT_EQ(b.code, a.code);
          // Equal cur means that both consumed the same number of bytes.
          EXPECT_EQ(b.cur, a.cur);
        }
      }
    }
  }
}

TEST(RangeDecoder, DirectBitsOfZeroReadNothing) {
  CodecSource source({0, 1, 2, 3, 4, 5});
  RangeDecoder rc(16);
  rc.Init(&source);
  uint32_t code = rc.code, range = rc.range;
  EXPECT_EQ(rc.DecodeDirectBits(0), 0u);
  EXPECT_EQ(rc.code, code);
  EXPECT_EQ(rc.range, range);
}

// The encoder of the host tools against the decoders: decisions, plain
// bits and all three trees, on a seeded random script.
TEST(RangeDecoder, DecodesWhatTheBinaryEncoderWrote) {
  const uint32_t seed = 12345;
  SCOPED_TRACE(seed);
  srand(seed);
  struct Step {
    // 0 is an adaptive bit, 1 direct bits, 2 the tree, 3 the reverse tree and 4 the deferred
    // reverse tree.
    int kind;
    uint32_t value;
  };
  std::vector<Step> script;
  for (int i = 0; i < 20000; i++) {
    int kind = rand() % 5;
    uint32_t value = rand();
    if (kind == 0) value = (rand() % 10) < 8;  // skewed decisions
    script.push_back({kind, value});
  }
  std::vector<uint8_t> coded;
  BinaryRangeEncoder enc(coded);
  uint32_t bitProb = 1024;
  // Nodes count from 1, so six levels use 1 to 63 and four levels 1 to 15; entry 0 stays idle.
  std::vector<uint32_t> tree(64, 1024), rev(16, 1024), deferredRev(16, 1024);
  for (const Step& s : script) {
    if (s.kind == 0) enc.Encode(bitProb, s.value);
    if (s.kind == 1) enc.EncodeDirectBits(s.value, 26);
    if (s.kind == 2) {  // 6-level tree, most significant bit first
      // For 45 (101101) m runs 1, 3, 6, 13, 27, 54 and ends at 109, which is 64 + 45.
      uint32_t m = 1;
      for (int i = 5; i >= 0; i--) {
        uint32_t bit = (s.value >> i) & 1;
        enc.Encode(tree[m], bit);
        m = 2 * m + bit;
      }
    }
    if (s.kind >= 3) {  // 4-level reverse trees, one per decoder kind
      // Each decoder adapts only on its own steps, so each needs its own set of probabilities
      // here.
      std::vector<uint32_t>& models = s.kind == 3 ? rev : deferredRev;
      uint32_t m = 1;
      for (int i = 0; i < 4; i++) {
        uint32_t bit = (s.value >> i) & 1;
        enc.Encode(models[m], bit);
        m = 2 * m + bit;
      }
    }
  }
  enc.Finish();

  CodecSource source(coded, 7);
  RangeDecoder rc(64);
  rc.Init(&source);
  ProbabilityModel bit{5, 1024};
  BitTreeDecoder treeDecoder(5, 6);
  ReverseBitTreeDecoder reverse(5, 4);
  DeferredReverseBitTreeDecoder deferred(5);
  // The level count arrives through Create, so it must succeed before Init and decoding.
  ASSERT_TRUE(deferred.Create(4));
  treeDecoder.Init();
  reverse.Init();
  deferred.Init();
  for (size_t i = 0; i < script.size(); i++) {
    const Step& s = script[i];
    // The script keeps whole rand() values, but only the low 26, 6 or 4 bits were coded, so want
    // is cut to match.
    uint32_t got = 0, want = s.value;
    if (s.kind == 0) got = rc.DecodeBit(&bit);
    if (s.kind == 1) got = rc.DecodeDirectBits(26), want &= (1u << 26) - 1;
    if (s.kind == 2) got = treeDecoder.Decode(rc), want &= 63;
    if (s.kind == 3) got = reverse.ReverseDecode(rc), want &= 15;
    if (s.kind == 4) got = deferred.ReverseDecode(rc), want &= 15;
    // Stops at the first mismatch, since later steps depend on the coder state and probabilities
    // left by this one.
    ASSERT_EQ(got, want) << "step " << i;
  }
}
