// Bcj2Decoder against hand-built streams and against the host encoder.
#include "codecs/bcj2_decoder.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/codec_test_streams.h"
#include "tests/support/failure_trap.h"
#include "tests/support/test_corpus.h"
#include "tools/encode/bcj2_encoder.h"
#include "tools/encode/binary_range_coder.h"

namespace {

// Runs one whole decode and returns what reached the sink. The call, jump and range-coded sources
// hand out 3, 5 and 7 bytes at a time, so a four-byte operand can straddle two reads and the
// decoder has to join its parts.
std::vector<uint8_t> RunDecoder(Bcj2Decoder& decoder, const std::vector<uint8_t>& main,
                                const std::vector<uint8_t>& call, const std::vector<uint8_t>& jump,
                                const std::vector<uint8_t>& rangeCoded, CodecSink* sinkOut = nullptr) {
  CodecSource s0(main, 1000), s1(call, 3), s2(jump, 5), s3(rangeCoded, 7);
  SequentialInStream* ins[4] = {&s0, &s1, &s2, &s3};
  CodecSink sink;
  SequentialOutStream* outs[1] = {&sink};
  decoder.Code(ins, nullptr, 4, outs, nullptr, 1);
  if (sinkOut) *sinkOut = sink;
  return sink.data;
}

std::vector<uint8_t> RunDecoder(const Bcj2Streams& s) {
  auto decoder = std::make_unique<Bcj2Decoder>();
  return RunDecoder(*decoder, s.main, s.call, s.jump, s.rangeCoded);
}

// The range-coded stream for a list of decisions, each against its own
// fresh model (enough for streams with one decision per model).
std::vector<uint8_t> Decisions(std::initializer_list<uint32_t> bits) {
  std::vector<uint8_t> coded;
  BinaryRangeEncoder enc(coded);
  for (uint32_t bit : bits) {
    uint32_t prob = 1024;
    enc.Encode(prob, bit);
  }
  // Finish flushes the coder's last bytes, so even an empty list gives a decoder the bytes it
  // needs to start its range coder.
  enc.Finish();
  return coded;
}

}  // namespace

// The E8 sits at 0x0F, its operand at 0x10 to 0x13 and the next instruction at 0x14. The call
// stream holds the target 0x1020, high byte first; 0x1020 - 0x14 = 0x100C, written low byte first
// as 0C 10 00 00.
TEST(Bcj2Decoder, CallAtOffset0FBecomesRelativeAgain) {
  std::vector<uint8_t> main(0x0F, 0x90);
  main.push_back(0xE8);
  main.push_back(0xC3);
  auto decoder = std::make_unique<Bcj2Decoder>();
  std::vector<uint8_t> out = RunDecoder(*decoder, main, {0x00, 0x00, 0x10, 0x20}, {}, Decisions({1}));
  ASSERT_EQ(out.size(), 0x15u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 0x10, out.begin() + 0x14),
            (std::vector<uint8_t>{0x0C, 0x10, 0x00, 0x00}));
  EXPECT_EQ(out[0x14], 0xC3);

  // and the encoder makes exactly these streams from that output
  std::vector<uint8_t> image = out;
  // Padding to 0x2000 brings the target 0x1020 inside the image; the encoder leaves operands that
  // point past the end in place.
  image.resize(0x2000, 0xCC);
  Bcj2Streams s = Bcj2Encode(image);
  EXPECT_EQ(s.call, (std::vector<uint8_t>{0x00, 0x00, 0x10, 0x20}));
  EXPECT_EQ(s.main.size(), image.size() - 4);
  EXPECT_EQ(RunDecoder(s), image);
}

TEST(Bcj2Decoder, StreamCases) {
  // An operand comes out as the target minus the output position behind it: 0x10 after 0F 85 gives
  // 0x10 - 6 = 0x0A, after E9 0x10 - 5 = 0x0B. In the 8x cases the call gives 0x0F000005 - 5 =
  // 0x0F000000, whose top byte is written last. That 0F and the 85 from main then form a jump
  // ending at 10, and 0x20 - 10 = 0x16.
  struct Case {
    const char* label;
    std::vector<uint8_t> main, call, jump, rangeCoded, want;
  } cases[] = {
      {"empty main stream", {}, {1, 2, 3, 4}, {}, Decisions({1}), {}},
      {"decision 0 leaves the operand", {0xE8, 1, 2, 3, 4}, {9, 9, 9, 9}, {}, Decisions({0}), {0xE8, 1, 2, 3, 4}},
      {"main ends after a moved candidate", {0xE8}, {0, 0, 0, 5}, {}, Decisions({1}), {0xE8, 0, 0, 0, 0}},
      {"0F 85 takes the jump stream", {0x0F, 0x85}, {}, {0, 0, 0, 0x10}, Decisions({1}), {0x0F, 0x85, 0x0A, 0, 0, 0}},
      {"E9 takes the jump stream", {0xE9}, {7, 7, 7, 7}, {0, 0, 0, 0x10}, Decisions({1}), {0xE9, 0x0B, 0, 0, 0}},
      {"0F E8 takes the call stream", {0x0F, 0xE8}, {0, 0, 0, 0x10}, {}, Decisions({1}), {0x0F, 0xE8, 0x0A, 0, 0, 0}},
      {"0F after a moved operand makes 8x a candidate",
       {0xE8, 0x85},
       {0x0F, 0, 0, 5},
       {0, 0, 0, 0x20},
       Decisions({1, 1}),
       {0xE8, 0, 0, 0, 0x0F, 0x85, 0x16, 0, 0, 0}},
      {"the same with a long run after the 8x",
       {0xE8, 0x85, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
       {0x0F, 0, 0, 5},
       {0, 0, 0, 0x20},
       Decisions({1, 1}),
       {0xE8, 0,    0,    0,    0x0F, 0x85, 0x16, 0,    0,    0,    0x90, 0x90, 0x90,
        0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoder = std::make_unique<Bcj2Decoder>();
    CodecSink sink;
    EXPECT_EQ(RunDecoder(*decoder, c.main, c.call, c.jump, c.rangeCoded, &sink), c.want);
    if (c.want.empty()) {
      EXPECT_EQ(sink.writes, 0);
    }
  }
}

TEST(Bcj2Decoder, FaultsEndTheRun) {
  // One decoder takes all the faults in turn, so each case after the first also starts on a
  // decoder that has just failed.
  auto decoder = std::make_unique<Bcj2Decoder>();
  {
    SCOPED_TRACE("call stream of three bytes");
    EXPECT_TRUE(EndsInFailure([&] { RunDecoder(*decoder, {0xE8}, {1, 2, 3}, {}, Decisions({1})); }));
  }
  {
    SCOPED_TRACE("properties");
    uint8_t b = 0;
    CodecSource props(std::vector<uint8_t>(1, b));
    EXPECT_TRUE(EndsInFailure([&] { decoder->SetDecoderProperties(&props); }));
  }
  // The high digit is the number of inputs, the low one that of outputs. Each value is wrong in
  // just one of the two, against the four and one of a real run.
  for (uint32_t counts : {0x31u, 0x51u, 0x42u, 0x40u}) {
    uint32_t numIn = counts >> 4, numOut = counts & 15;
    SCOPED_TRACE(testing::Message() << numIn << " inputs, " << numOut << " outputs");
    CodecSource s({});
    SequentialInStream* ins[5] = {&s, &s, &s, &s, &s};
    CodecSink sink;
    SequentialOutStream* outs[2] = {&sink, &sink};
    EXPECT_TRUE(EndsInFailure([&] { decoder->Code(ins, nullptr, numIn, outs, nullptr, numOut); }));
  }
  {
    SCOPED_TRACE("output stream takes fewer bytes");
    // Bytes of 1 hold no candidate, so no decision is read and what fails is the write of 100
    // bytes to a sink that takes 99.
    CodecSource s0(std::vector<uint8_t>(100, 1)), s1({}), s2({}), s3(Decisions({}));
    SequentialInStream* ins[4] = {&s0, &s1, &s2, &s3};
    CodecSink sink;
    sink.accept = 99;
    SequentialOutStream* outs[1] = {&sink};
    EXPECT_TRUE(EndsInFailure([&] { decoder->Code(ins, nullptr, 4, outs, nullptr, 1); }));
  }
}

TEST(Bcj2Decoder, RoundTripsThroughTheEncoder) {
  struct Case {
    const char* label;
    std::vector<uint8_t> input;
  } cases[] = {
      {"x86 code", corpus::X86Code(3 * 1024 * 1024)},
      {"random", corpus::Random(1024 * 1024, 11)},
      {"candidates only", std::vector<uint8_t>(70000, 0xE8)},
      {"jcc pairs",
       [] {
         std::vector<uint8_t> v;
         // i % 16 runs through all sixteen conditions, 0F 80 to 0F 8F. Each jump goes 16 bytes
         // past its own end.
         for (int i = 0; i < 30000; i++) v.insert(v.end(), {0x0F, static_cast<uint8_t>(0x80 + i % 16), 0x10, 0, 0, 0});
         return v;
       }()},
      {"candidate in the last four bytes", {0x90, 0x90, 0xE8, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty input would round-trip and prove nothing, so it counts as a failure, and the other
    // cases still run.
    if (c.input.empty()) {
      ADD_FAILURE() << "no input (is wine32 installed?)";
      continue;
    }
    Bcj2Streams s = Bcj2Encode(c.input);
    std::vector<uint8_t> out = RunDecoder(s);
    ASSERT_EQ(out.size(), c.input.size());
    EXPECT_TRUE(out == c.input);
    if (std::string(c.label) == "x86 code") {
      EXPECT_GT(s.convertedCalls, 1000u);
    }
    // the last three pairs jump beyond the end of the data: left in place
    if (std::string(c.label) == "jcc pairs") {
      // Pair i ends at 6 * (i + 1) and jumps 16 farther. The data ends at 180000: pair 29996
      // reaches 179998 and is moved, pair 29997 reaches 180004 and is not.
      EXPECT_EQ(s.convertedJumps, 30000u - 3);
    }
  }
}

TEST(Bcj2Decoder, CandidatesAtBlockAndBufferEdgesRoundTrip) {
  // One pattern after filler that holds no candidate, so that it sits at
  // the same offset in the main stream and in the output. The decoder
  // copies 16-byte blocks counted from where each run starts, gets the main
  // stream 1000 bytes a fill here, and flushes its output every 64 KiB.
  struct Pattern {
    const char* label;
    std::vector<uint8_t> bytes;
    size_t moved;  // operands the encoder moves
  } patterns[] = {
      {"moved call", {0xE8, 0x10, 0, 0, 0}, 1},
      {"moved jcc", {0x0F, 0x85, 0x10, 0, 0, 0}, 1},
      {"jcc after 0F 0F", {0x0F, 0x0F, 0x8F, 0x08, 0, 0, 0}, 1},
      {"jump left in place", {0xE9, 0, 0, 0, 0x80}, 0},
      {"call after 0F", {0x0F, 0xE8, 0x04, 0, 0, 0}, 1},
  };
  // The offsets cover every alignment in the first two 16-byte blocks, then the places around 1000
  // and around 0x10000. Starting a few bytes early lets the patterns straddle those edges at
  // different bytes.
  std::vector<size_t> offsets;
  for (size_t o = 0; o < 36; o++) offsets.push_back(o);
  for (size_t o = 994; o < 1002; o++) offsets.push_back(o);
  for (size_t o = 0xFFF8; o < 0x10002; o++) offsets.push_back(o);
  auto decoder = std::make_unique<Bcj2Decoder>();
  for (const Pattern& pattern : patterns) {
    for (size_t offset : offsets) {
      SCOPED_TRACE(testing::Message() << pattern.label << " at " << offset);
      std::vector<uint8_t> input(offset, 0x90);
      input.insert(input.end(), pattern.bytes.begin(), pattern.bytes.end());
      // The filler behind the pattern keeps the near targets inside the data, or the encoder would
      // not move them: the moved call at offset o reaches o + 21 of o + 45 bytes.
      input.resize(input.size() + 40, 0x90);
      Bcj2Streams s = Bcj2Encode(input);
      ASSERT_EQ(s.convertedCalls + s.convertedJumps, pattern.moved);
      std::vector<uint8_t> out = RunDecoder(*decoder, s.main, s.call, s.jump, s.rangeCoded);
      ASSERT_EQ(out, input);
    }
  }
}
