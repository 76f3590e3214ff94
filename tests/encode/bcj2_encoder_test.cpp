// Bcj2StreamEncoder: pieces cut anywhere give the streams of the whole.
#include "tools/encode/bcj2_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/test_corpus.h"

namespace {

// The streams of data fed in pieces of the sizes pieceSize gives, the
// main, call and jump streams taken out after every piece as a streaming
// caller takes them.
Bcj2Streams InPieces(const std::vector<uint8_t>& data, const std::vector<Bcj2CodeRange>& ranges,
                     const std::function<size_t()>& pieceSize) {
  Bcj2StreamEncoder encoder(data.size(), ranges);
  Bcj2Streams taken;
  // Appends what a piece has produced and empties the encoder's vector, so that the next round
  // doesn't append the same bytes twice.
  auto take = [](std::vector<uint8_t>& from, std::vector<uint8_t>& to) {
    to.insert(to.end(), from.begin(), from.end());
    from.clear();
  };
  // pieceSize must not return 0, or the position would stand still and the loop would not end. The
  // last piece is cut to the bytes left.
  for (size_t at = 0; at < data.size();) {
    size_t n = std::min(pieceSize(), data.size() - at);
    encoder.Add(data.data() + at, n);
    at += n;
    take(encoder.streams.main, taken.main);
    take(encoder.streams.call, taken.call);
    take(encoder.streams.jump, taken.jump);
  }
  // The main, call and jump streams are not taken again after this, so bytes that Finish added to
  // them would show up as a mismatch with the whole.
  encoder.Finish();
  taken.rangeCoded = encoder.streams.rangeCoded;
  taken.convertedCalls = encoder.streams.convertedCalls;
  taken.convertedJumps = encoder.streams.convertedJumps;
  return taken;
}

}  // namespace

TEST(Bcj2StreamEncoder, PiecesGiveTheStreamsOfTheWhole) {
  std::vector<uint8_t> code = corpus::X86Code(1 << 20);
  ASSERT_FALSE(code.empty()) << "no input (is wine32 installed?)";
  std::vector<uint8_t> calls;  // each operand moved, the opcodes back to back
  for (int i = 0; i < 4000; i++) calls.insert(calls.end(), {0xE8, 0, 0, 0, 0});
  std::vector<uint8_t> jcc;
  // Six bytes each, the second opcode byte running through 0x80 to 0x8F, with the little-endian
  // operand 16.
  for (int i = 0; i < 4000; i++) jcc.insert(jcc.end(), {0x0F, static_cast<uint8_t>(0x80 + i % 16), 0x10, 0, 0, 0});
  struct Case {
    const char* label;
    const std::vector<uint8_t>& data;
    std::vector<Bcj2CodeRange> ranges;
  } cases[] = {
      {"x86 code", code, {{0, code.size()}}},
      {"x86 code in two sections", code, {{4096, 300000}, {300000, 900000}}},
      {"jcc pairs", jcc, {{0, jcc.size()}}},
      {"calls back to back", calls, {{0, calls.size()}}},
  };
  // The fixed seed makes the random cuts the same on every run.
  std::mt19937 random(29);
  for (const Case& c : cases) {
    Bcj2Streams whole = Bcj2Encode(c.data.data(), c.data.size(), c.ranges);
    // With nothing converted, equal streams would say little about operands split between pieces.
    ASSERT_GT(whole.convertedCalls + whole.convertedJumps, 0u) << c.label;
    // On the five-byte calls, pieces of 3 end at 3, 6, 9, 12 and 15, which is every offset within
    // an instruction, while pieces of 5 end exactly between instructions.
    struct Cut {
      const char* label;
      std::function<size_t()> size;
    } cuts[] = {
        {"1 byte", [] { return size_t(1); }},
        {"3 bytes", [] { return size_t(3); }},
        {"5 bytes", [] { return size_t(5); }},
        {"7 bytes", [] { return size_t(7); }},
        {"4 KiB", [] { return size_t(4096); }},
        {"random", [&] { return size_t(random() % 40 + 1); }},
    };
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(testing::Message() << c.label << ", pieces of " << cut.label);
      Bcj2Streams pieces = InPieces(c.data, c.ranges, cut.size);
      // Compared as a bool, so a failure doesn't print the vectors' bytes.
      EXPECT_TRUE(pieces.main == whole.main);
      EXPECT_TRUE(pieces.call == whole.call);
      EXPECT_TRUE(pieces.jump == whole.jump);
      EXPECT_TRUE(pieces.rangeCoded == whole.rangeCoded);
      EXPECT_EQ(pieces.convertedCalls, whole.convertedCalls);
      EXPECT_EQ(pieces.convertedJumps, whole.convertedJumps);
    }
  }
}
