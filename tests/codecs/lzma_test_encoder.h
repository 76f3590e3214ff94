// A small LZMA encoder of the tests' own, symbol by symbol.
//
// The tests say which symbols a stream holds (literals, matches with any
// distance and length, one-byte repeats, even position slots that no valid
// stream has) and this writes them with the model the decoder walks (its
// sizes, states and slots from codecs/lzma_model.h), so
// streams can be made that liblzma never makes: lc 8 or lp 4, distances
// that reach before the start, symbols at the window's limit.
#pragma once

#include <stdint.h>

#include <vector>

#include "codecs/lzma_model.h"
#include "tools/encode/binary_range_coder.h"

class TestLzmaEncoder {
 public:
  TestLzmaEncoder(uint32_t lc, uint32_t lp, uint32_t pb)
      : lc(lc),
        lpMask((1u << lp) - 1),
        pbMask((1u << pb) - 1),
        rc(coded),
        literals((size_t)LzmaLiteralModels << (lc + lp), Init),
        isMatch(PosStateModels, Init),
        isRep(LzmaNumStates, Init),
        isRepG0(LzmaNumStates, Init),
        isRepG1(LzmaNumStates, Init),
        isRepG2(LzmaNumStates, Init),
        isRep0Long(PosStateModels, Init),
        posSlot(LzmaNumLenToPosStates, std::vector<uint32_t>(LzmaNumPosSlots, Init)),
        posModels(LzmaEndPosModelIndex - LzmaStartPosModelIndex, std::vector<uint32_t>(32, Init)),
        align(1u << LzmaNumAlignBits, Init),
        len(),
        repLen() {}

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
    rc.Encode(isMatch[state * LzmaNumPosStatesMax + (pos & pbMask)], 0);
    uint32_t prev = data.empty() ? 0 : data.back();
    uint32_t* probs = &literals[LzmaLiteralModels * (((pos & lpMask) << lc) + (prev >> (8 - lc)))];
    uint32_t symbol = 1;
    bool matching = !LzmaIsLiteralState(state);
    uint32_t matchByte = matching ? At(rep0) : 0;
    for (int i = 7; i >= 0; i--) {
      uint32_t bit = (b >> i) & 1;
      if (matching) {
        uint32_t matchBit = (matchByte >> i) & 1;
        rc.Encode(probs[LzmaLiteralMatchedModels + (matchBit << 8) + symbol], bit);
        matching = bit == matchBit;
      } else {
        rc.Encode(probs[symbol], bit);
      }
      symbol = (symbol << 1) | bit;
    }
    state = LzmaStateAfterLiteral(state);
    data.push_back(b);
  }

  // A new match; distance may be anything the slots can express, also one
  // that the decoder must refuse. The bytes are added when the distance
  // reaches into the data.
  void Match(uint32_t distance, uint32_t length) {
    uint32_t slot = LzmaSlotOf(distance);
    MatchHeader(length, slot);
    if (slot >= LzmaStartPosModelIndex) {
      uint32_t footerBits = LzmaSlotExtraBits(slot);
      uint32_t extra = distance - LzmaSlotBase(slot);
      if (slot < LzmaEndPosModelIndex) {
        Reverse(posModels[slot - LzmaStartPosModelIndex].data(), footerBits, extra);
      } else {
        rc.EncodeDirectBits(extra >> LzmaNumAlignBits, footerBits - LzmaNumAlignBits);
        Reverse(align.data(), LzmaNumAlignBits, extra & LzmaAlignMask);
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
    rc.Encode(isMatch[state * LzmaNumPosStatesMax + posState], 1);
    rc.Encode(isRep[state], 1);
    rc.Encode(isRepG0[state], 0);
    rc.Encode(isRep0Long[state * LzmaNumPosStatesMax + posState], 1);
    EncodeLength(repLen, length - LzmaMatchMinLen, posState);
    state = LzmaStateAfterRep(state);
    Copy(length);
  }

  void ShortRep() {
    uint32_t posState = Pos() & pbMask;
    rc.Encode(isMatch[state * LzmaNumPosStatesMax + posState], 1);
    rc.Encode(isRep[state], 1);
    rc.Encode(isRepG0[state], 0);
    rc.Encode(isRep0Long[state * LzmaNumPosStatesMax + posState], 0);
    state = LzmaStateAfterShortRep(state);
    Copy(1);
  }

  std::vector<uint8_t> Finish() {
    rc.Finish();
    return coded;
  }

  std::vector<uint8_t> data;  // what the decoder is to produce

 private:
  struct Len {
    uint32_t choice = Init, choice2 = Init;
    std::vector<std::vector<uint32_t>> low =
        std::vector<std::vector<uint32_t>>(LzmaNumPosStatesMax, std::vector<uint32_t>(LzmaLenLowSymbols, Init));
    std::vector<std::vector<uint32_t>> mid =
        std::vector<std::vector<uint32_t>>(LzmaNumPosStatesMax, std::vector<uint32_t>(LzmaLenMidSymbols, Init));
    std::vector<uint32_t> high = std::vector<uint32_t>(LzmaLenHighSymbols, Init);
  };
  static constexpr uint32_t Init = ProbabilityInitValue;
  static constexpr uint32_t PosStateModels = LzmaNumStates * LzmaNumPosStatesMax;

  uint32_t Pos() const { return static_cast<uint32_t>(data.size()); }
  uint8_t At(uint32_t distance) const { return distance < data.size() ? data[data.size() - distance - 1] : 0; }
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
    const uint32_t mid = LzmaLenLowSymbols, high = LzmaLenLowSymbols + LzmaLenMidSymbols;
    if (symbol < mid) {
      rc.Encode(l.choice, 0);
      Tree(l.low[posState].data(), LzmaLenLowBits, symbol);
    } else if (symbol < high) {
      rc.Encode(l.choice, 1);
      rc.Encode(l.choice2, 0);
      Tree(l.mid[posState].data(), LzmaLenMidBits, symbol - mid);
    } else {
      rc.Encode(l.choice, 1);
      rc.Encode(l.choice2, 1);
      Tree(l.high.data(), LzmaLenHighBits, symbol - high);
    }
  }
  void MatchHeader(uint32_t length, uint32_t slot) {
    uint32_t posState = Pos() & pbMask;
    rc.Encode(isMatch[state * LzmaNumPosStatesMax + posState], 1);
    rc.Encode(isRep[state], 0);
    EncodeLength(len, length - LzmaMatchMinLen, posState);
    state = LzmaStateAfterMatch(state);
    Tree(posSlot[LzmaLenToPosState(length)].data(), LzmaNumPosSlotBits, slot);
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
