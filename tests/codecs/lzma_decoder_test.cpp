// LzmaDecoder: properties, decoding against liblzma's encoder and the
// tests' own, and the faults that end the run.
#include "codecs/lzma_decoder.h"

#include <gtest/gtest.h>

#include <memory>

#include "codecs/lzma_tables.h"
#include "decoder/pack_stream_readers.h"
#include "tests/codecs/lzma_test_encoder.h"
#include "tests/support/codec_test_streams.h"
#include "tests/support/failure_trap.h"
#include "tests/support/test_corpus.h"
#include "tools/encode/liblzma_encoder.h"

namespace {

// The comma expression runs LzmaTablesInit while the statics are set up, before any test body
// needs the tables.
const bool tablesReady = (LzmaTablesInit(), true);

void SetProperties(LzmaDecoder& decoder, const std::vector<uint8_t>& props) {
  MemoryInStream stream(props.data(), static_cast<uint32_t>(props.size()));
  decoder.SetDecoderProperties(&stream);
}

// Pushes one run through a decoder whose properties are already set. The input size is left null,
// so the output size alone ends the run. The result can be longer than size when the last match
// runs past it.
std::vector<uint8_t> Decode(LzmaDecoder& decoder, const std::vector<uint8_t>& coded, uint32_t size) {
  CodecSource source(coded);
  CodecSink sink;
  decoder.Code(&source, &sink, nullptr, &size);
  // A window's reserve at a time, cut once more at the end of each lap.
  EXPECT_LE(sink.writes, 2 * (size / LzmaWindowReserve) + 1);
  return sink.data;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& props, const std::vector<uint8_t>& coded, uint32_t size) {
  auto decoder = std::make_unique<LzmaDecoder>();
  SetProperties(*decoder, props);
  return Decode(*decoder, coded, size);
}

std::vector<uint8_t> Props(const LzmaEncoded& e) {
  return std::vector<uint8_t>(e.properties.begin(), e.properties.end());
}

// Byte-for-byte comparison that reports the first difference, not a dump.
void ExpectSameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  // std::mismatch gets no end for want and would read past a shorter one, so the sizes must agree
  // first. A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(got.size(), want.size());
  auto diff = std::mismatch(got.begin(), got.end(), want.begin());
  EXPECT_TRUE(diff.first == got.end()) << "first difference at " << (diff.first - got.begin());
}

void RoundTrip(const std::vector<uint8_t>& input, const LzmaEncoderOptions& options) {
  LzmaEncoded coded = LzmaEncode(input, options);
  ExpectSameBytes(Decode(Props(coded), coded.data, static_cast<uint32_t>(input.size())), input);
}

// The noise is sized from what is already there, so the result has the length asked for even when
// the code corpus comes back empty.
std::vector<uint8_t> Mixed(size_t size) {
  std::vector<uint8_t> text = corpus::Text(size / 2);
  std::vector<uint8_t> code = corpus::X86Code(size / 4);
  std::vector<uint8_t> out = text;
  out.insert(out.end(), code.begin(), code.end());
  std::vector<uint8_t> noise = corpus::Random(size - out.size(), 7);
  out.insert(out.end(), noise.begin(), noise.end());
  return out;
}

}  // namespace

// The first byte is (pb * 5 + lp) * 9 + lc: 0x5D = 93 = (2 * 5 + 0) * 9 + 3, and 0xE0 = 224 = (4 *
// 5 + 4) * 9 + 8 is the largest valid one. The mask is (1 << pb) - 1. The other four bytes are the
// dictionary, low byte first. The window limit is the history plus a reserve of 0x200000, so
// 0x80000 gives 0x280000.
TEST(LzmaProperties, ParseAndLimits) {
  struct Case {
    std::vector<uint8_t> props;
    uint32_t lc, lp, posStateMask, dictionary, posLimit;
  } cases[] = {
      {{0x5D, 0x00, 0x00, 0x08, 0x00}, 3, 0, 3, 0x80000, 0x280000},
      {{0x5D, 0x00, 0x00, 0x80, 0x00}, 3, 0, 3, 0x800000, 0xA00000},
      {{0x00, 0x00, 0x00, 0x00, 0x00}, 0, 0, 0, 0, 0x201000},  // the history is 4 KiB at least
      {{0xE0, 0x00, 0x10, 0x00, 0x00}, 8, 4, 15, 0x1000, 0x201000},
      {{0x5D, 0x00, 0x00, 0x00, 0x10}, 3, 0, 3, 0x10000000, 0x10200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dictionary);
    auto decoder = std::make_unique<LzmaDecoder>();
    SetProperties(*decoder, c.props);
    EXPECT_EQ(decoder->Literals().numPrevBits, c.lc);
    EXPECT_EQ(decoder->Literals().numPosBits, c.lp);
    EXPECT_EQ(decoder->PosStateMask(), c.posStateMask);
    EXPECT_EQ(decoder->DictionarySize(), c.dictionary);
    EXPECT_EQ(decoder->Window().PosLimit(), c.posLimit);
  }
}

// 225 is 5 * 45, one past the largest valid byte. 0x10000001 is one past the largest dictionary,
// which the table above still accepts. The last two records end before their fifth byte.
TEST(LzmaProperties, FaultsEndTheRun) {
  struct Case {
    const char* label;
    std::vector<uint8_t> props;
  } cases[] = {
      {"pb 5 (byte 225)", {225, 0, 0, 1, 0}},
      {"byte 255", {255, 0, 0, 1, 0}},
      {"dictionary 0x10000001", {0x5D, 0x01, 0x00, 0x00, 0x10}},
      {"dictionary 0xFFFFFFFF", {0x5D, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"four bytes", {0x5D, 0x00, 0x00, 0x08}},
      {"one byte", {0x5D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoder = std::make_unique<LzmaDecoder>();
    EXPECT_TRUE(EndsInFailure([&] { SetProperties(*decoder, c.props); }));
  }
}

TEST(LzmaProperties, WindowIsRemadeOnlyForAnotherDictionarySize) {
  auto decoder = std::make_unique<LzmaDecoder>();
  SetProperties(*decoder, {0x5D, 0x00, 0x00, 0x08, 0x00});
  const uint8_t* first = decoder->Window().Buffer();
  SetProperties(*decoder, {0x00, 0x00, 0x00, 0x08, 0x00});  // other lc/lp/pb, same dictionary
  EXPECT_EQ(decoder->Window().Buffer(), first);
  EXPECT_EQ(decoder->PosStateMask(), 0u);
  SetProperties(*decoder, {0x5D, 0x00, 0x00, 0x10, 0x00});
  // A new buffer might land at the old address, so the rebuild is checked by the limit, 0x100000 +
  // 0x200000, and not by the pointer.
  EXPECT_EQ(decoder->Window().PosLimit(), 0x300000u);
  // A refused record leaves the window and the literal array as they were:
  // a dictionary above the limit, and pb 5 even with an acceptable
  // dictionary of another size (it is checked before anything is made).
  const uint8_t* window = decoder->Window().Buffer();
  const LiteralSubDecoder* literals = decoder->Literals().coders;
  // The second record asks for a dictionary of 0x200000. Had a window been made before the pb
  // check, the limit would read 0x400000 instead of 0x300000.
  for (std::vector<uint8_t> refused :
       {std::vector<uint8_t>{0x5D, 0x01, 0x00, 0x00, 0x10}, std::vector<uint8_t>{225, 0x00, 0x00, 0x20, 0x00}}) {
    EXPECT_TRUE(EndsInFailure([&] { SetProperties(*decoder, refused); }));
    EXPECT_EQ(decoder->DictionarySize(), 0x100000u);
    EXPECT_EQ(decoder->Window().Buffer(), window);
    EXPECT_EQ(decoder->Window().PosLimit(), 0x300000u);
    EXPECT_EQ(decoder->Literals().coders, literals);
    EXPECT_EQ(decoder->Literals().numPrevBits, 3u);
  }
}

// Each case keeps lc + lp at 4 or less, the most that liblzma encodes; larger sums need the tests'
// own encoder.
TEST(LzmaDecoder, LiteralContextTable) {
  struct Case {
    uint32_t lc, lp, pb;
  } cases[] = {{0, 0, 0}, {3, 0, 2}, {4, 0, 4}, {0, 4, 0}, {1, 3, 1}, {2, 2, 3}, {0, 2, 2}};
  std::vector<uint8_t> input = Mixed(256 * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lc " << c.lc << " lp " << c.lp << " pb " << c.pb);
    LzmaEncoderOptions options;
    options.lc = c.lc, options.lp = c.lp, options.pb = c.pb, options.preset = 6;
    RoundTrip(input, options);
  }
}

// The first three dictionaries are smaller than the input, the last two larger. No run here
// reaches the end of a lap: the shortest lap, for 0x1000, is 0x201000 bytes, and the input has
// 0x180000.
TEST(LzmaDecoder, DictionarySizeTable) {
  std::vector<uint8_t> input = Mixed(1536 * 1024);
  for (uint32_t dictionary : {0x1000u, 0x10000u, 0x100000u, 0x800000u, 0x4000000u}) {
    SCOPED_TRACE(dictionary);
    LzmaEncoderOptions options;
    options.preset = 1;
    options.dictionarySize = dictionary;
    RoundTrip(input, options);
  }
}

TEST(LzmaDecoder, PresetTable) {
  std::vector<uint8_t> input = Mixed(192 * 1024);
  for (uint32_t preset = 0; preset <= 9; preset++) {
    for (bool extreme : {false, true}) {
      SCOPED_TRACE(testing::Message() << "preset " << preset << (extreme ? "e" : ""));
      LzmaEncoderOptions options;
      options.preset = preset;
      options.extreme = extreme;
      RoundTrip(input, options);
    }
  }
}

TEST(LzmaDecoder, InputTable) {
  struct Case {
    const char* label;
    std::vector<uint8_t> input;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x7F}},
      {"run of one byte", corpus::Run(3 * 1024 * 1024 + 17)},
      {"random", corpus::Random(1024 * 1024 + 3, 1)},
      {"text", corpus::Text(2 * 1024 * 1024)},
      {"x86 code", corpus::X86Code(3 * 1024 * 1024)},
      {"several MiB mixed", Mixed(6 * 1024 * 1024)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LzmaEncoderOptions options;
    options.preset = 2;
    options.dictionarySize = 4 * 1024 * 1024;
    RoundTrip(c.input, options);
    // The end marker behind the last symbol is never read.
    options.endMarker = true;
    RoundTrip(c.input, options);
  }
}

// lc 8 takes the whole previous byte into the context, lp 4 the low four bits of the position.
// Both together make 1 << 12 contexts of 0x300 models each, so a literal array that is too small
// or wrongly indexed shows here.
TEST(LzmaDecoder, ExtremeLiteralContextsFromOwnEncoder) {
  struct Case {
    uint32_t lc, lp, pb;
  } cases[] = {{8, 0, 0}, {0, 4, 0}, {8, 4, 4}, {5, 3, 1}};
  std::vector<uint8_t> input = corpus::Text(20000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lc " << c.lc << " lp " << c.lp << " pb " << c.pb);
    TestLzmaEncoder enc(c.lc, c.lp, c.pb);
    for (uint8_t b : input) enc.Literal(b);
    EXPECT_EQ(Decode(enc.Properties(0x10000), enc.Finish(), static_cast<uint32_t>(input.size())), input);
  }
}

TEST(LzmaDecoder, OwnEncoderSymbols) {
  struct Case {
    const char* label;
    void (*build)(TestLzmaEncoder&);
  } cases[] = {
      {"distance 0 after 0x41 repeats it", [](TestLzmaEncoder& e) { e.Literal(0x41), e.Match(0, 5); }},
      {"distance pos - 1 copies from the first byte",
       [](TestLzmaEncoder& e) {
         // Match takes the distance less one, so 299 after 300 bytes reaches back to byte 0. 273
         // is the longest match the format has.
         for (int i = 0; i < 300; i++) e.Literal(static_cast<uint8_t>(i * 7));
         e.Match(299, 273);
       }},
      {"all distance kinds, rep and short rep",
       [](TestLzmaEncoder& e) {
         for (int i = 0; i < 70000; i++) e.Literal(static_cast<uint8_t>(i * 13 + (i >> 8)));
         // Distances 0 to 3 are a position slot alone, 4 to 127 add modelled bits, and from 128 on
         // come direct bits and the align tree. The list has values on both sides of each border.
         for (uint32_t d : {1u, 3u, 4u, 5u, 100u, 127u, 128u, 129u, 4095u, 65536u, 69999u}) {
           e.Match(d, 2 + d % 272);
           // A literal straight after a match is coded against the byte at the last distance, so
           // this one takes the matched models. The repeats that follow use that same distance
           // again.
           e.Literal(0x55);
           e.Rep0(7);
           e.ShortRep();
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestLzmaEncoder enc(3, 0, 2);
    c.build(enc);
    std::vector<uint8_t> want = enc.data;
    // 128 KiB: the longest distance, 69999, lies within the dictionary.
    EXPECT_EQ(Decode(enc.Properties(0x20000), enc.Finish(), static_cast<uint32_t>(want.size())), want);
  }
}

// Each size is large enough that the run is still going when the bad symbol comes; a smaller one
// could end the run before that symbol is read.
TEST(LzmaDecoder, RunFaultsEndTheRun) {
  struct Case {
    const char* label;
    void (*build)(TestLzmaEncoder&);
    uint32_t size;
  } cases[] = {
      {"first symbol a match", [](TestLzmaEncoder& e) { e.Match(0, 2); }, 4},
      {"first symbol a short repeat", [](TestLzmaEncoder& e) { e.ShortRep(); }, 4},
      {"distance equal to the position",
       [](TestLzmaEncoder& e) {
         // With two bytes written the largest valid distance is 1, which reaches back to byte 0; 2
         // would start one byte before the output.
         e.Literal(1), e.Literal(2);
         e.Match(2, 3);
       },
       8},
      {"repeat of a distance beyond the start",
       [](TestLzmaEncoder& e) {
         e.Literal(1), e.Literal(2);
         e.Match(1, 2);  // rep0 = 1 at position 2: fine
         e.Literal(3);
         e.Match(200, 2);  // refused
       },
       12},
      {"position slot 56",
       [](TestLzmaEncoder& e) {
         e.Literal(1);
         // Slot 56 starts at 2 << 27 = 0x10000000. Distances count from 0, so this is the first
         // one that even the largest dictionary, 0x10000000 bytes, does not reach.
         e.MatchWithSlot(56, 2);
       },
       8},
      {"position slot 63",
       [](TestLzmaEncoder& e) {
         e.Literal(1);
         e.MatchWithSlot(63, 5);
       },
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestLzmaEncoder enc(3, 0, 2);
    c.build(enc);
    std::vector<uint8_t> props = enc.Properties(0x10000), coded = enc.Finish();
    auto decoder = std::make_unique<LzmaDecoder>();
    // This stays outside the trap, so that refused properties cannot pass for the run's own
    // failure.
    SetProperties(*decoder, props);
    EXPECT_TRUE(EndsInFailure([&] { Decode(*decoder, coded, c.size); }));
  }
}

TEST(LzmaDecoder, NewLapAtTheWindowLimitOfHalfMebibyteDictionary) {
  // Literals only, so that a symbol begins at every position: the one at
  // 0x280000 is the first of the window's second lap.
  std::vector<uint8_t> input = corpus::Random(0x280001, 3);
  TestLzmaEncoder enc(0, 0, 0);
  for (uint8_t b : input) enc.Literal(b);
  std::vector<uint8_t> props = enc.Properties(0x80000), coded = enc.Finish();
  auto decoder = std::make_unique<LzmaDecoder>();
  SetProperties(*decoder, props);
  EXPECT_EQ(decoder->Window().PosLimit(), 0x280000u);
  // The first run ends just where the lap does; the second needs one byte more and so has to go on
  // at the window's start. Both begin afresh on the same decoder.
  std::vector<uint8_t> upToLimit(input.begin(), input.begin() + 0x280000);
  ExpectSameBytes(Decode(*decoder, coded, 0x280000), upToLimit);
  ExpectSameBytes(Decode(*decoder, coded, 0x280001), input);
}

// Matches that reach back exactly the dictionary and one byte farther,
// in the first lap and from a later lap into the one before (where the
// source runs across the lap's end), and the same pulled in small pieces.
TEST(LzmaDecoder, DistancesUpToTheDictionaryAcrossLaps) {
  const uint32_t dictionary = 0x10000;
  const uint32_t lap = dictionary + LzmaWindowReserve;
  struct Case {
    const char* label;
    // The cases that reach one byte too far already have that much output behind them, so it is
    // the dictionary that refuses them and not the start of the data.
    uint32_t literalsBefore;  // then a match of distance d - 1 (reaching back d bytes)
    uint32_t reach;
    bool accepted;
  } cases[] = {
      {"exactly the dictionary, first lap", dictionary + 100, dictionary, true},
      {"one byte more, first lap", dictionary + 100, dictionary + 1, false},
      {"exactly the dictionary, from the second lap", lap + 50, dictionary, true},
      {"one byte more, from the second lap", lap + 50, dictionary + 1, false},
      {"a source across the lap's end", lap + 10, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> literals = corpus::Random(c.literalsBefore, 11);
    TestLzmaEncoder enc(3, 0, 2);
    for (uint8_t b : literals) enc.Literal(b);
    // In the last case the source starts 10 bytes before the lap's end and goes on at the window's
    // front. As 273 is more than the reach of 20, the copy also reads bytes it has just written.
    enc.Match(c.reach - 1, 273);
    enc.Literal(0x5A);
    enc.Rep0(40);
    std::vector<uint8_t> want = enc.data, props = enc.Properties(dictionary), coded = enc.Finish();
    const uint32_t size = static_cast<uint32_t>(want.size());
    auto decoder = std::make_unique<LzmaDecoder>();
    SetProperties(*decoder, props);
    if (!c.accepted) {
      EXPECT_TRUE(EndsInFailure([&] { Decode(*decoder, coded, size); }));
      continue;
    }
    ExpectSameBytes(Decode(*decoder, coded, size), want);
    // With pieces of one byte a 273-byte match is handed out over 273 reads, so what is decoded
    // but not yet read has to be kept between calls.
    for (uint32_t piece : {1u, 4096u, 0x100000u}) {
      SCOPED_TRACE(piece);
      CodecSource source(coded);
      decoder->StartRun(&source, nullptr, &size);
      std::vector<uint8_t> got;
      std::vector<uint8_t> buf(piece);
      while (uint32_t n = decoder->ReadOutput(buf.data(), piece)) got.insert(got.end(), buf.begin(), buf.begin() + n);
      decoder->FinishRun();
      ExpectSameBytes(got, want);
    }
  }
}

// A run pulled in pieces gives the bytes that one pushed gives; one that
// stops being read is decoded to its end by FinishRun, faults included.
TEST(LzmaDecoder, PulledRunsInPieces) {
  // A dictionary of 0x40000 makes a lap of 0x240000 bytes, so these 5 MiB + 7 cross two lap ends
  // while they are pulled.
  std::vector<uint8_t> input = Mixed(5 * 1024 * 1024 + 7);
  LzmaEncoderOptions options;
  options.preset = 1;
  options.dictionarySize = 0x40000;
  LzmaEncoded coded = LzmaEncode(input, options);
  const uint32_t size = static_cast<uint32_t>(input.size());
  auto decoder = std::make_unique<LzmaDecoder>();
  SetProperties(*decoder, Props(coded));
  for (uint32_t piece : {0x10000u - 1, 0x10000u, 0x100000u + 1}) {
    SCOPED_TRACE(piece);
    CodecSource source(coded.data);
    decoder->StartRun(&source, nullptr, &size);
    std::vector<uint8_t> got, buf(piece);
    while (uint32_t n = decoder->ReadOutput(buf.data(), piece)) {
      EXPECT_LE(n, piece);
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    EXPECT_EQ(decoder->ReadOutput(buf.data(), piece), 0u);
    decoder->FinishRun();
    ExpectSameBytes(got, input);
  }
  // Read half, then finish: the damage in the unread half still ends it.
  std::vector<uint8_t> damaged = coded.data;
  damaged.resize(damaged.size() * 3 / 4);
  EXPECT_TRUE(EndsInFailure([&] {
    CodecSource source(damaged);
    // The size still promises the whole input. One read of 4096 bytes stops far short of the cut,
    // so FinishRun has to decode on until it meets the damage.
    decoder->StartRun(&source, nullptr, &size);
    uint8_t buf[4096];
    decoder->ReadOutput(buf, sizeof buf);
    decoder->FinishRun();
  }));
}

// The size is tested between symbols. After the literal the position is 1, below 3, so the match
// is decoded and all its 5 bytes are written, up to 6. A match of 273 can thus pass the size by as
// many as 272 bytes.
TEST(LzmaDecoder, LastMatchIsWrittenWholePastTheSize) {
  TestLzmaEncoder enc(3, 0, 2);
  enc.Literal(0x41);
  enc.Match(0, 5);
  std::vector<uint8_t> props = enc.Properties(0x10000);
  EXPECT_EQ(Decode(props, enc.Finish(), 3), std::vector<uint8_t>(6, 0x41));
}

TEST(LzmaDecoder, SizeZeroReadsFiveBytesAndWritesNothing) {
  auto decoder = std::make_unique<LzmaDecoder>();
  SetProperties(*decoder, {0x5D, 0, 0, 1, 0});
  // The source gives a byte at a time, so pos counts what the decoder needs and not what a larger
  // read would take. The five bytes start the range decoder.
  CodecSource source({1, 2, 3, 4, 5, 6, 7}, 1);
  CodecSink sink;
  uint32_t size = 0;
  decoder->Code(&source, &sink, nullptr, &size);
  EXPECT_EQ(source.pos, 5u);
  EXPECT_EQ(sink.writes, 0);
}

// Past the end the decoder reads zeros. Cut deep, those zeros soon decode
// to a distance that the run refuses; cut near the end they decode to the
// full size of wrong bytes.
TEST(LzmaDecoder, ShortInputStillGivesTheFullSize) {
  std::vector<uint8_t> input = corpus::Text(300000);
  LzmaEncoded coded = LzmaEncode(input);
  coded.data.resize(coded.data.size() - 16);
  std::vector<uint8_t> got;
  ASSERT_FALSE(EndsInFailure([&] { got = Decode(Props(coded), coded.data, static_cast<uint32_t>(input.size())); }));
  // Wrong symbols may end in a match that runs past the size. Cutting got to the input's length
  // keeps a mere difference in length from counting as damage in the last check.
  ASSERT_GE(got.size(), input.size());
  got.resize(input.size());
  EXPECT_NE(got, input);  // the damage is there for a CRC to see
}

TEST(LzmaDecoder, RunsAreIndependentAndReuseTheWindow) {
  std::vector<uint8_t> a = corpus::Text(100000), b = corpus::X86Code(100000);
  if (b.empty()) b = corpus::Random(100000, 9);
  LzmaEncoderOptions options;
  // The same dictionary for both streams keeps the window across SetProperties, so the second run
  // starts over the bytes that the first one left.
  options.dictionarySize = 0x100000;
  LzmaEncoded ca = LzmaEncode(a, options), cb = LzmaEncode(b, options);
  auto decoder = std::make_unique<LzmaDecoder>();
  SetProperties(*decoder, Props(ca));
  EXPECT_EQ(Decode(*decoder, ca.data, static_cast<uint32_t>(a.size())), a);
  SetProperties(*decoder, Props(cb));
  EXPECT_EQ(Decode(*decoder, cb.data, static_cast<uint32_t>(b.size())), b);
  // No SetProperties comes in between, so starting a run must by itself reset the models, the
  // state and the repeat distances.
  EXPECT_EQ(Decode(*decoder, cb.data, static_cast<uint32_t>(b.size())), b);
}

TEST(LzmaDecoder, CallFaultsEndTheRun) {
  std::vector<uint8_t> input = corpus::Text(5000);
  LzmaEncoded coded = LzmaEncode(input);
  uint32_t size = static_cast<uint32_t>(input.size());
  {
    SCOPED_TRACE("properties never set");
    auto decoder = std::make_unique<LzmaDecoder>();
    CodecSource source(coded.data);
    CodecSink sink;
    EXPECT_TRUE(EndsInFailure([&] { decoder->Code(&source, &sink, nullptr, &size); }));
  }
  auto decoder = std::make_unique<LzmaDecoder>();
  SetProperties(*decoder, Props(coded));
  {
    SCOPED_TRACE("no output size");
    CodecSource source(coded.data);
    CodecSink sink;
    // The size goes in as the input size here, which does not stand in for the missing output
    // size.
    EXPECT_TRUE(EndsInFailure([&] { decoder->Code(&source, &sink, &size, nullptr); }));
  }
  {
    SCOPED_TRACE("stream takes fewer bytes");
    CodecSource source(coded.data);
    CodecSink sink;
    sink.accept = size - 1;
    EXPECT_TRUE(EndsInFailure([&] { decoder->Code(&source, &sink, nullptr, &size); }));
  }
}

// The literal and length decoders on their own, against streams coded
// here with the layout the model gives: plain literal models 1-0xFF,
// matched ones at 0x100 + (match bit << 8) + symbol, lengths as choice,
// choice2 and the three trees.
TEST(LzmaModelParts, LiteralAndLengthDecoders) {
  std::vector<uint8_t> coded;
  BinaryRangeEncoder enc(coded);
  std::vector<uint32_t> lit(0x300, 1024);
  // Codes a symbol from its top bit down. The model index is a 1 followed by the bits so far: 5 in
  // three levels uses models 1, 3 and 6.
  auto tree = [&](uint32_t* models, int levels, uint32_t symbol) {
    for (uint32_t m = 1, i = levels; i-- > 0;) {
      uint32_t bit = (symbol >> i) & 1;
      enc.Encode(models[m], bit);
      m = 2 * m + bit;
    }
  };
  tree(lit.data(), 8, 'A');
  // 0x5A against the match byte 0x5B: seven bits agree, the last differs
  for (uint32_t m = 1, i = 8, matching = 1, match = 0x5B, b = 0x5A; i-- > 0;) {
    uint32_t bit = (b >> i) & 1, matchBit = (match >> i) & 1;
    enc.Encode(lit[matching ? 0x100 + (matchBit << 8) + m : m], bit);
    matching = matching && bit == matchBit;
    m = 2 * m + bit;
  }
  uint32_t choice = 1024, choice2 = 1024;
  // One low and one mid tree are enough, because each length is decoded at position state 2 below;
  // the choices and the high tree are shared by all position states.
  std::vector<uint32_t> low(8, 1024), mid(8, 1024), high(256, 1024);
  // The values are lengths less the minimum of 2. 5 goes to the low tree, 12 to mid as 4 and 200
  // to high as 184; 0 is the first of low and 15 the last of mid.
  const uint32_t lengths[] = {5, 12, 200, 0, 15};
  for (uint32_t symbol : lengths) {
    enc.Encode(choice, symbol >= 8);
    if (symbol < 8) tree(low.data(), 3, symbol);
    if (symbol >= 8) enc.Encode(choice2, symbol >= 16);
    if (symbol >= 8 && symbol < 16) tree(mid.data(), 3, symbol - 8);
    if (symbol >= 16) tree(high.data(), 8, symbol - 16);
  }
  enc.Finish();

  LiteralDecoder literals;
  // With lc and lp 0 there is a single context, so both literals use one model array, just as they
  // share lit above.
  literals.Create(0, 0);
  literals.Init();
  LenDecoder lengthDecoder;
  lengthDecoder.SetNumPosStates(4);
  lengthDecoder.Init();
  CodecSource source(coded);
  RangeDecoder rc(64);
  rc.Init(&source);
  EXPECT_EQ(literals.Decode(rc, 0, 0), 'A');
  EXPECT_EQ(literals.DecodeWithMatchByte(rc, 1, 'A', 0x5B), 0x5A);
  for (uint32_t symbol : lengths) EXPECT_EQ(lengthDecoder.Decode(rc, 2), symbol);
}
