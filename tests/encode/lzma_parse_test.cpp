// The LZMA parser: its symbols make the data within the reach asked for,
// code into streams liblzma decodes, come out the same on any number of
// threads, and cost about what liblzma's own choices cost.
#include "tools/encode/lzma_parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/support/test_corpus.h"
#include "tools/encode/lzma_encode.h"

namespace {

using corpus::Words;

// Text with pieces of itself again, near and far, some with a byte
// changed: matches of every length, rep matches and literals between.
std::vector<uint8_t> Edited(size_t size, uint32_t seed) {
  std::vector<uint8_t> data = Words(size, seed);
  std::mt19937 random(seed + 1);
  for (size_t pos = 4096; pos + 2000 < size; pos += 1000 + random() % 3000) {
    size_t length = 20 + random() % 1500, from = random() % (pos - 1);
    std::memmove(&data[pos], &data[from], std::min(length, pos - from));
    if (random() % 2) data[pos + length / 2] ^= 0x20;
  }
  return data;
}

struct Parsed {
  std::vector<LzmaSymbol> symbols;
  std::vector<size_t> positions;
};

Parsed Parse(const std::vector<uint8_t>& data, const LzmaParseOptions& options) {
  Parsed p;
  LzmaParse(data.data(), data.size(), options, [&](const LzmaSymbol& s, size_t position) {
    p.symbols.push_back(s);
    p.positions.push_back(position);
  });
  return p;
}

}  // namespace

TEST(LzmaParse, SymbolsMakeTheDataWithinReachAndDecode) {
  std::mt19937 random(3);
  std::vector<uint8_t> noise(50000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } inputs[] = {
      {"edited text", Edited(300000, 1)},
      {"noise", noise},
      {"one byte over and over", std::vector<uint8_t>(70000, 'a')},
      {"a single byte", {'x'}},
  };
  const struct { uint32_t lc, lp, pb; } parameters[] = {{3, 0, 2}, {4, 0, 0}, {0, 2, 1}};
  for (const auto& input : inputs)
    for (const auto& k : parameters) {
      SCOPED_TRACE(std::string(input.name) + ", lc " + std::to_string(k.lc) + " lp " + std::to_string(k.lp) + " pb " +
                   std::to_string(k.pb));
      const std::vector<uint8_t>& data = input.data;
      LzmaParseOptions options;
      options.lc = k.lc;
      options.lp = k.lp;
      options.pb = k.pb;
      options.reach = 20000;
      options.partSize = 40000;  // several parts, each warmed on the one before
      options.warmUp = 10000;
      options.threads = 3;
      Parsed p = Parse(data, options);
      LzmaSymbolWriter writer(data.data(), data.size(), k.lc, k.lp, k.pb);
      size_t at = 0;
      for (size_t i = 0; i < p.symbols.size(); i++) {
        const LzmaSymbol& s = p.symbols[i];
        ASSERT_EQ(p.positions[i], at);
        ASSERT_GE(s.length, 1u);
        ASSERT_LE(at + s.length, data.size());
        if (s.distance) {
          ASSERT_LE(s.distance, std::min<size_t>(at, options.reach));
          ASSERT_EQ(std::memcmp(&data[at], &data[at - s.distance], s.length), 0) << "at " << at;
          writer.Match(s.distance, s.length, s.rep);
        } else {
          writer.Literal();
        }
        at += s.length;
      }
      ASSERT_EQ(at, data.size());
      LzmaEncoded e;
      e.data = writer.Finish();
      e.properties = LzmaPropertyBytes(k.lc, k.lp, k.pb, options.reach);
      EXPECT_TRUE(LzmaDecodesTo(e, data.data(), data.size()));
    }
}

TEST(LzmaParse, ThreadCountDoesNotChangeTheSymbols) {
  std::vector<uint8_t> data = Edited(400000, 2);
  LzmaParseOptions options;
  options.partSize = 50000;
  options.warmUp = 20000;
  options.threads = 1;
  Parsed one = Parse(data, options);
  options.threads = 5;
  Parsed five = Parse(data, options);
  ASSERT_EQ(one.symbols.size(), five.symbols.size());
  for (size_t i = 0; i < one.symbols.size(); i++) {
    ASSERT_EQ(one.positions[i], five.positions[i]);
    ASSERT_EQ(one.symbols[i].distance, five.symbols[i].distance);
    ASSERT_EQ(one.symbols[i].length, five.symbols[i].length);
    ASSERT_EQ(one.symbols[i].rep, five.symbols[i].rep);
  }
}

TEST(LzmaParse, PartsKeepThreadsBusyOnSmallBuffersAndStayBounded) {
  // The cut is made from the size alone: a buffer of a few parts' worth
  // is cut finer, down to the least part size, and a large one is cut
  // into parts of at most partSize.
  LzmaParseOptions options;  // parts of 1 to 8 MiB, about 120 of them
  const size_t MiB = size_t(1) << 20;
  const struct {
    size_t size, partSize;
  } cases[] = {
      {1, MiB},                  // one part, of the least size
      {54 * MiB, MiB},           // fewer than 120 parts: none below 1 MiB
      {150 * MiB, 1344 * 1024},  // 115 parts, their size rounded up to 64 KiB
      {240 * MiB, 2112 * 1024},  // 117 parts
      {1024 * MiB, 8 * MiB},     // 128 parts of the most
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(LzmaParsePartSize(c.size, options), c.partSize);
  }
  // A part size below the least one, as the tests above ask for, holds.
  options.partSize = 40000;
  EXPECT_EQ(LzmaParsePartSize(100 * MiB, options), 40000u);
}

TEST(LzmaParse, CodesAboutAsSmallAsLiblzma) {
  // A parser that fell back to literals or short matches would still make
  // the data; this is what catches it.
  std::vector<uint8_t> data = Edited(1 << 21, 3);
  LzmaEncoderOptions options;
  options.preset = 9;
  options.dictionarySize = 1 << 22;
  options.lc = 4;
  options.pb = 0;
  options.niceLength = LzmaMatchMaxLen;
  LzmaEncoded theirs = LzmaEncode(data.data(), data.size(), options);
  LzmaParseOptions parse;
  parse.threads = 4;
  LzmaEncoded ours = LzmaEncodeWithRepeats(data.data(), data.size(), {}, options, 0, {}, &parse);
  EXPECT_EQ(ours.properties, theirs.properties);
  EXPECT_TRUE(LzmaDecodesTo(ours, data.data(), data.size()));
  EXPECT_LE(ours.data.size(), theirs.data.size() * 101 / 100)
      << "ours " << ours.data.size() << ", liblzma's " << theirs.data.size();
}

TEST(LzmaParse, AFailingSinkStopsTheParse) {
  std::vector<uint8_t> data = Edited(300000, 4);
  LzmaParseOptions options;
  options.partSize = 30000;
  options.threads = 4;
  try {
    LzmaParse(data.data(), data.size(), options, [&](const LzmaSymbol&, size_t position) {
      if (position > 100000) throw std::runtime_error("disk full");
    });
    FAIL() << "the parse went on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
}
