// LZMA symbol coding on the host: the symbol writer and reader against
// liblzma's decoder, and coding around repeats.
#include "tools/encode/lzma_symbols.h"
#include "tools/encode/lzma_encode.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "tests/support/test_corpus.h"
#include "tools/encode/lzma_parse.h"

using corpus::Words;

TEST(LzmaSymbols, WrittenSymbolsReadBackAndDecode) {
  // Every kind of symbol: literals before and after matches (plain and
  // matched), new distances across the slot table, the four reps in turn,
  // short reps, overlapping copies, and lengths at the ends of the three
  // length ranges.
  std::vector<uint8_t> data = Words(1 << 20, 1);
  std::vector<LzmaSymbol> symbols;
  size_t pos = 0;
  auto add = [&](uint32_t distance, uint32_t length) {
    // A match copies what is there: make the data say so.
    for (uint32_t i = 0; i < length && distance; i++) data[pos + i] = data[pos + i - distance];
    symbols.push_back({distance, length});
    pos += length;
  };
  for (int i = 0; i < 64; i++) add(0, 1);
  std::mt19937 random(2);
  const uint32_t lengths[] = {2, 3, 9, 10, 17, 18, 100, 272, 273};
  while (pos < data.size() - 300 - 1000) {
    uint32_t kind = random() % 6;
    uint32_t length = lengths[random() % std::size(lengths)];
    if (kind == 0) add(0, 1);
    if (kind == 1) add(1 + random() % std::min<size_t>(pos, 1u << (random() % 21)), length);
    if (kind == 2 && symbols.size() > 4) add(symbols[symbols.size() - 1 - random() % 4].distance ?: 1, length);
    if (kind == 3) add(pos > 1 && symbols.back().distance ? symbols.back().distance : 1, 1);
    if (kind == 4) add(1 + random() % 3, length);       // overlapping
    if (kind == 5) add(static_cast<uint32_t>(pos), 2);  // back to the first byte
  }
  while (pos < data.size()) add(0, 1);

  for (uint32_t lc : {0u, 3u, 4u})
    for (uint32_t pb : {0u, 2u}) {
      SCOPED_TRACE("lc " + std::to_string(lc) + " pb " + std::to_string(pb));
      uint32_t lp = lc == 0 ? 2 : 0;
      LzmaSymbolWriter writer(data.data(), data.size(), lc, lp, pb);
      for (const LzmaSymbol& s : symbols) s.distance ? writer.Match(s.distance, s.length) : writer.Literal();
      LzmaEncoded e;
      e.data = writer.Finish();
      e.properties = LzmaPropertyBytes(lc, lp, pb, 1 << 21);
      ASSERT_TRUE(LzmaDecodesTo(e, data.data(), data.size()));

      // Read back, a one-byte copy from elsewhere than the last distance
      // arrives as the literal it was coded as.
      std::vector<LzmaSymbol> read;
      LzmaReadSymbols(e.data.data(), e.data.size(), data.data(), data.size(), lc, lp, pb,
                      [&](const LzmaSymbol& s, size_t) { read.push_back(s); });
      ASSERT_EQ(read.size(), symbols.size());
      for (size_t i = 0; i < read.size(); i++) {
        bool literal = symbols[i].length == 1 && read[i].distance == 0;
        if (!literal) {
          ASSERT_EQ(read[i].distance, symbols[i].distance) << i;
          ASSERT_EQ(read[i].length, symbols[i].length) << i;
        }
      }
    }
}

TEST(LzmaSymbols, LiblzmaSymbolsCodedAgainMakeLiblzmasStream) {
  // liblzma at times codes in full a distance that a recent one holds;
  // followed symbol by symbol, its choices give back its very bytes.
  std::vector<uint8_t> data = Words(1 << 19, 4);
  for (size_t i = 300000; i < 340000; i++) data[i] = data[i - 200000];  // a long repeat
  struct Case {
    uint32_t preset, lc, lp, pb, nice;
  } cases[] = {{6, 3, 0, 2, 0}, {9, 4, 0, 0, 273}, {9, 0, 2, 1, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE("preset " + std::to_string(c.preset) + " lc " + std::to_string(c.lc));
    LzmaEncoderOptions options;
    options.preset = c.preset;
    options.lc = c.lc;
    options.lp = c.lp;
    options.pb = c.pb;
    if (c.nice) options.niceLength = c.nice;
    LzmaEncoded e = LzmaEncode(data, options);
    LzmaSymbolWriter writer(data.data(), data.size(), c.lc, c.lp, c.pb);
    LzmaReadSymbols(e.data.data(), e.data.size(), data.data(), data.size(), c.lc, c.lp, c.pb,
                    [&](const LzmaSymbol& s, size_t) {
                      s.distance ? writer.Match(s.distance, s.length, s.rep) : writer.Literal();
                    });
    EXPECT_TRUE(writer.Finish() == e.data);
  }
}

TEST(LzmaSymbols, ReaderTakesTheStreamInStretches) {
  // As the packer hands it over while liblzma codes: stretches of any
  // size, some empty; a stream cut short is damage as before.
  std::vector<uint8_t> data = Words(300000, 5);
  LzmaEncoded e = LzmaEncode(data, {});
  for (size_t stretch : {size_t(1), size_t(7), size_t(4096)})
    for (bool whole : {true, false}) {
      SCOPED_TRACE("stretch " + std::to_string(stretch) + (whole ? "" : ", cut short"));
      size_t at = 0, calls = 0, end = whole ? e.data.size() : e.data.size() - 1;
      std::vector<uint8_t> made;
      auto read = [&] {
        LzmaReadSymbols(
            [&](const uint8_t*& b, const uint8_t*& z) {
              if (at == end) return false;
              size_t n = calls++ % 3 == 1 ? 0 : std::min(stretch, end - at);
              b = e.data.data() + at;
              z = b + n;
              at += n;
              return true;
            },
            data.data(), data.size(), 3, 0, 2,
            [&](const LzmaSymbol& s, size_t p) {
              for (uint32_t i = 0; i < s.length; i++) made.push_back(data[p + i]);
            });
      };
      if (whole) {
        read();
        EXPECT_TRUE(made == data);
      } else {
        EXPECT_THROW(read(), std::runtime_error);
      }
    }
}

TEST(LzmaSymbols, ReaderRefusesStreamsThatDoNotMakeTheData) {
  std::vector<uint8_t> data = Words(200000, 3);
  LzmaEncoderOptions options;
  LzmaEncoded e = LzmaEncode(data, options);
  auto read = [&](const std::vector<uint8_t>& coded, const std::vector<uint8_t>& expected) {
    LzmaReadSymbols(coded.data(), coded.size(), expected.data(), expected.size(), 3, 0, 2,
                    [](const LzmaSymbol&, size_t) {});
  };
  EXPECT_NO_THROW(read(e.data, data));
  std::vector<uint8_t> cut(e.data.begin(), e.data.begin() + e.data.size() / 2);
  std::vector<uint8_t> flipped = e.data;
  flipped[flipped.size() / 2] ^= 0x10;
  std::vector<uint8_t> other = data;
  other[150000] ^= 1;
  EXPECT_THROW(read(cut, data), std::runtime_error);
  EXPECT_THROW(read(flipped, data), std::runtime_error);
  EXPECT_THROW(read(e.data, other), std::runtime_error);
  EXPECT_THROW(read({1, 0, 0, 0, 0, 0}, data), std::runtime_error);
}

TEST(LzmaSymbols, RepeatsCodedAsMatchesDecodeToTheData) {
  // Files of words and copies: behind their original, a copy of a copy,
  // 274 bytes (273 and a short rep), one byte, one the dictionary only
  // just reaches, one at the very end. Two blocks repeat earlier files,
  // which the match finder finds among the other bytes although the
  // repeats between put them out of reach: b's block reaches the copy of
  // b's first bytes and is literals after that; a's block is literals.
  // liblzma or the parser chooses the other bytes' symbols.
  const uint32_t dictionary = 131072;
  std::vector<uint8_t> a = Words(30000, 4), b = Words(20000, 5), c = Words(60000, 6);
  std::vector<uint8_t> data;
  std::vector<LzmaRepeat> repeats;
  auto put = [&](const std::vector<uint8_t>& bytes, size_t length) {
    data.insert(data.end(), bytes.begin(), bytes.begin() + length);
  };
  auto copy = [&](size_t source, size_t length) {
    repeats.push_back({data.size(), length, source});
    std::vector<uint8_t> bytes(data.begin() + source, data.begin() + source + length);
    put(bytes, length);
  };
  put(a, a.size());
  copy(0, 30000);
  copy(30000, 30000);
  put(b, b.size());  // at 90000
  copy(90000, 274);
  copy(7, 1);
  put(c, c.size());  // at 110275
  copy(data.size() - dictionary, 3000);
  copy(110275, 60000);
  put(b, 5000);
  put(a, 5000);
  copy(data.size() - 5000, 5000);

  LzmaEncoderOptions options;
  options.dictionarySize = dictionary;
  LzmaParseOptions parse;
  parse.partSize = 50000;
  parse.threads = 3;
  const LzmaParseOptions* choosers[] = {nullptr, &parse};  // liblzma, then the parser
  for (const LzmaParseOptions* chooser : choosers)
    for (uint32_t search : {0u, 65536u}) {
      SCOPED_TRACE("search dictionary " + std::to_string(search) + (chooser ? ", parsed" : ", liblzma"));
      LzmaEncoded e = LzmaEncodeWithRepeats(data.data(), data.size(), repeats, options, search, {}, chooser);
      EXPECT_EQ(e.properties, LzmaPropertyBytes(3, 0, 2, dictionary));
      EXPECT_TRUE(LzmaDecodesTo(e, data.data(), data.size()));
    }
}

TEST(LzmaSymbols, RepeatsThatDoNotRepeatAreRefused) {
  std::vector<uint8_t> data = Words(10000, 7);
  LzmaEncoderOptions options;
  options.dictionarySize = 4096;
  const std::vector<std::vector<LzmaRepeat>> cases = {
      {{5000, 100, 6000}},  // source behind the offset
      {{5000, 100, 4000}},  // bytes differ
      {{9950, 100, 0}},     // past the end
      {{5000, 100, 0}},     // beyond the dictionary (and different)
  };
  for (const auto& repeats : cases)
    EXPECT_THROW(LzmaEncodeWithRepeats(data.data(), data.size(), repeats, options), std::runtime_error);
  std::vector<uint8_t> same = data;
  std::copy(same.begin(), same.begin() + 100, same.begin() + 5000);
  EXPECT_THROW(LzmaEncodeWithRepeats(same.data(), same.size(), {{5000, 100, 0}}, options), std::runtime_error);
}
