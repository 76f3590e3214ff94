// A small LZMA encoder of the tests' own, symbol by symbol.
//
// The tests say which symbols a stream holds (literals, matches with any
// distance and length, one-byte repeats, even position slots that no valid
// stream has) and this writes them with the model the decoder walks, so
// streams can be made that liblzma never makes: lc 8 or lp 4, distances
// that reach before the start, symbols at the window's limit.
#pragma once

#include <stdint.h>

#include <vector>

#include "tools/encode/binary_range_coder.h"

class TestLzmaEncoder {
 public:
  TestLzmaEncoder(uint32_t lc, uint32_t lp, uint32_t pb)
      : lc(lc), lpMask((1u << lp) - 1), pbMask((1u << pb) - 1), rc(coded),
        literals((size_t)0x300 << (lc + lp), 1024), isMatch(192, 1024), isRep(12, 1024), isRepG0(12, 1024),
        isRepG1(12, 1024), isRepG2(12, 1024), isRep0Long(192, 1024), posSlot(4, std::vector<uint32_t>(64, 1024)),
        posModels(10, std::vector<uint32_t>(32, 1024)), align(16, 1024), len(), repLen() {}

  // The properties for this encoder's lc/lp/pb and a dictionary size.
  std::vector<uint8_t> Properties(uint32_t dictionarySize) const {
    uint32_t lp = 0, pb = 0;
    while ((1u << lp) - 1 != lpMask) lp++;
    while ((1u << pb) - 1 != pbMask) pb++;
    return {static_cast<uint8_t>((pb * 5 + lp) * 9 + lc), static_cast<uint8_t>(dictionarySize),
            static_cast<uint8_t>(dictionarySize >> 8), static_cast<uint8_t>(dictionarySize >> 16),
            static_cast<uint8_t>(dictionarySize >> 24)};
  }

  void Literal(uint8_t b) {
    uint32_t pos = static_cast<uint32_t>(data.size());
    rc.Encode(isMatch[(state << 4) + (pos & pbMask)], 0);
    uint32_t prev = data.empty() ? 0 : data.back();
    uint32_t* probs = &literals[0x300 * (((pos & lpMask) << lc) + (prev >> (8 - lc)))];
    uint32_t symbol = 1;
    bool matching = state >= 7;
    uint32_t matchByte = matching ? At(rep0) : 0;
    for (int i = 7; i >= 0; i--) {
      uint32_t bit = (b >> i) & 1;
      if (matching) {
        uint32_t matchBit = (matchByte >> i) & 1;
        rc.Encode(probs[0x100 + (matchBit << 8) + symbol], bit);
        matching = bit == matchBit;
      } else {
        rc.Encode(probs[symbol], bit);
      }
      symbol = (symbol << 1) | bit;
    }
    state = LiteralNext[state];
    data.push_back(b);
  }

  // A new match; distance may be anything the slots can express, also one
  // that the decoder must refuse. The bytes are added when the distance
  // reaches into the data.
  void Match(uint32_t distance, uint32_t length) {
    uint32_t slot = SlotOf(distance);
    MatchHeader(length, slot);
    if (slot >= 4) {
      uint32_t footerBits = (slot >> 1) - 1;
      uint32_t extra = distance - ((2 | (slot & 1)) << footerBits);
      if (slot < 14) {
        Reverse(posModels[slot - 4].data(), footerBits, extra);
      } else {
        rc.EncodeDirectBits(extra >> 4, footerBits - 4);
        Reverse(align.data(), 4, extra & 15);
      }
    }
    rep3 = rep2, rep2 = rep1, rep1 = rep0, rep0 = distance;
    Copy(length);
  }

  // A match whose position slot is given as it is (56 to 63 included);
  // nothing of a distance follows.
  void MatchWithSlot(uint32_t slot, uint32_t length) { MatchHeader(length, slot); }

  // A repeated match of distance rep0 and the given length.
  void Rep0(uint32_t length) {
    uint32_t posState = Pos() & pbMask;
    rc.Encode(isMatch[(state << 4) + posState], 1);
    rc.Encode(isRep[state], 1);
    rc.Encode(isRepG0[state], 0);
    rc.Encode(isRep0Long[(state << 4) + posState], 1);
    EncodeLength(repLen, length - 2, posState);
    state = state < 7 ? 8 : 11;
    Copy(length);
  }

  void ShortRep() {
    uint32_t posState = Pos() & pbMask;
    rc.Encode(isMatch[(state << 4) + posState], 1);
    rc.Encode(isRep[state], 1);
    rc.Encode(isRepG0[state], 0);
    rc.Encode(isRep0Long[(state << 4) + posState], 0);
    state = state < 7 ? 9 : 11;
    Copy(1);
  }

  std::vector<uint8_t> Finish() {
    rc.Finish();
    return coded;
  }

  std::vector<uint8_t> data;  // what the decoder is to produce

 private:
  struct Len {
    uint32_t choice = 1024, choice2 = 1024;
    std::vector<std::vector<uint32_t>> low = std::vector<std::vector<uint32_t>>(16, std::vector<uint32_t>(8, 1024));
    std::vector<std::vector<uint32_t>> mid = std::vector<std::vector<uint32_t>>(16, std::vector<uint32_t>(8, 1024));
    std::vector<uint32_t> high = std::vector<uint32_t>(256, 1024);
  };
  static constexpr uint8_t LiteralNext[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};

  uint32_t Pos() const { return static_cast<uint32_t>(data.size()); }
  uint8_t At(uint32_t distance) const {
    return distance < data.size() ? data[data.size() - distance - 1] : 0;
  }
  static uint32_t SlotOf(uint32_t distance) {
    if (distance < 4) return distance;
    uint32_t n = 31 - __builtin_clz(distance);
    return 2 * n + ((distance >> (n - 1)) & 1);
  }
  void Tree(uint32_t* models, uint32_t levels, uint32_t symbol) {
    uint32_t m = 1;
    for (int i = static_cast<int>(levels) - 1; i >= 0; i--) {
      uint32_t bit = (symbol >> i) & 1;
      rc.Encode(models[m], bit);
      m = 2 * m + bit;
    }
  }
  void Reverse(uint32_t* models, uint32_t levels, uint32_t symbol) {
    uint32_t m = 1;
    for (uint32_t i = 0; i < levels; i++) {
      uint32_t bit = (symbol >> i) & 1;
      rc.Encode(models[m], bit);
      m = 2 * m + bit;
    }
  }
  void EncodeLength(Len& l, uint32_t symbol, uint32_t posState) {
    if (symbol < 8) {
      rc.Encode(l.choice, 0);
      Tree(l.low[posState].data(), 3, symbol);
    } else if (symbol < 16) {
      rc.Encode(l.choice, 1);
      rc.Encode(l.choice2, 0);
      Tree(l.mid[posState].data(), 3, symbol - 8);
    } else {
      rc.Encode(l.choice, 1);
      rc.Encode(l.choice2, 1);
      Tree(l.high.data(), 8, symbol - 16);
    }
  }
  void MatchHeader(uint32_t length, uint32_t slot) {
    uint32_t posState = Pos() & pbMask;
    rc.Encode(isMatch[(state << 4) + posState], 1);
    rc.Encode(isRep[state], 0);
    EncodeLength(len, length - 2, posState);
    state = state < 7 ? 7 : 10;
    Tree(posSlot[length - 2 < 4 ? length - 2 : 3].data(), 6, slot);
  }
  void Copy(uint32_t length) {
    if (rep0 >= data.size()) return;  // the decoder refuses it
    for (uint32_t i = 0; i < length; i++) data.push_back(At(rep0));
  }

  uint32_t lc, lpMask, pbMask;
  std::vector<uint8_t> coded;
  BinaryRangeEncoder rc;
  std::vector<uint32_t> literals, isMatch, isRep, isRepG0, isRepG1, isRepG2, isRep0Long;
  std::vector<std::vector<uint32_t>> posSlot, posModels;
  std::vector<uint32_t> align;
  Len len, repLen;
  uint32_t state = 0, rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
};
