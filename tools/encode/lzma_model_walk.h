// The LZMA model as the stub's decoder keeps it (its constants, states and
// slots from codecs/lzma_model.h), walked symbol by symbol against a bit
// coder: shared by the symbol reader and writer (lzma_symbols) and the
// parser that chooses symbols (lzma_parse).
//
// Step() codes one symbol. A writer's coder encodes the bit it is given
// and returns it; a reader's decodes a bit and returns that, ignoring the
// one given; a parser's only adapts the probabilities. So the one walk
// writes, reads or follows the symbols.
//
// Host code: the C++ standard library is used freely, and failures throw
// std::runtime_error.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "codecs/lzma_model.h"
#include "tools/encode/lzma_symbols.h"

namespace lzma_model {

const uint32_t ProbInit = ProbabilityInitValue;
const uint32_t NumStates = LzmaNumStates;
const uint32_t MaxPosStates = LzmaNumPosStatesMax;

struct LengthModel {
  uint32_t choice = ProbInit;
  uint32_t choice2 = ProbInit;
  uint32_t low[MaxPosStates][LzmaLenLowSymbols];
  uint32_t mid[MaxPosStates][LzmaLenMidSymbols];
  uint32_t high[LzmaLenHighSymbols];
  LengthModel() {
    std::fill(&low[0][0], &low[0][0] + MaxPosStates * LzmaLenLowSymbols, ProbInit);
    std::fill(&mid[0][0], &mid[0][0] + MaxPosStates * LzmaLenMidSymbols, ProbInit);
    std::fill(high, high + LzmaLenHighSymbols, ProbInit);
  }
};

struct Model {
  uint32_t isMatch[NumStates][MaxPosStates];
  uint32_t isRep[NumStates], isRepG0[NumStates], isRepG1[NumStates], isRepG2[NumStates];
  uint32_t isRep0Long[NumStates][MaxPosStates];
  uint32_t posSlot[LzmaNumLenToPosStates][LzmaNumPosSlots];
  uint32_t posSpecial[LzmaNumPosSpecialModels];
  uint32_t align[1u << LzmaNumAlignBits];
  LengthModel length, repLength;
  std::vector<uint32_t> literal;
  uint32_t lc, lpMask, pbMask;
  uint32_t state = 0;
  uint32_t reps[4] = {1, 1, 1, 1};  // distances, 1 being the byte before

  Model(uint32_t lcBits, uint32_t lpBits, uint32_t pbBits)
      : literal(size_t(LzmaLiteralModels) << (lcBits + lpBits), ProbInit),
        lc(lcBits),
        lpMask((1u << lpBits) - 1),
        pbMask((1u << pbBits) - 1) {
    if (lcBits > 8 || lpBits > 4 || pbBits > 4) throw std::runtime_error("LZMA parameters out of range");
    for (uint32_t* table : {&isMatch[0][0], &isRep0Long[0][0]})
      std::fill(table, table + NumStates * MaxPosStates, ProbInit);
    for (uint32_t* table : {isRep, isRepG0, isRepG1, isRepG2}) std::fill(table, table + NumStates, ProbInit);
    std::fill(&posSlot[0][0], &posSlot[0][0] + LzmaNumLenToPosStates * LzmaNumPosSlots, ProbInit);
    std::fill(posSpecial, posSpecial + LzmaNumPosSpecialModels, ProbInit);
    std::fill(align, align + (1u << LzmaNumAlignBits), ProbInit);
  }
};

template <class Coder>
inline uint32_t Tree(Coder& c, uint32_t* probs, int bits, uint32_t symbol) {
  uint32_t m = 1;
  for (int i = bits - 1; i >= 0; i--) m = (m << 1) | c.Bit(probs[m], (symbol >> i) & 1);
  return m - (1u << bits);
}

template <class Coder>
inline uint32_t ReverseTree(Coder& c, uint32_t* probs, int bits, uint32_t symbol) {
  uint32_t m = 1, result = 0;
  for (int i = 0; i < bits; i++) {
    uint32_t bit = c.Bit(probs[m], (symbol >> i) & 1);
    m = (m << 1) | bit;
    result |= bit << i;
  }
  return result;
}

template <class Coder>
inline uint32_t Length(Coder& c, LengthModel& l, uint32_t posState, uint32_t length) {
  const uint32_t mid = LzmaLenLowSymbols, high = LzmaLenLowSymbols + LzmaLenMidSymbols;
  uint32_t v = length - LzmaMatchMinLen;
  if (!c.Bit(l.choice, v >= mid)) return LzmaMatchMinLen + Tree(c, l.low[posState], LzmaLenLowBits, v);
  if (!c.Bit(l.choice2, v >= high)) return LzmaMatchMinLen + mid + Tree(c, l.mid[posState], LzmaLenMidBits, v - mid);
  return LzmaMatchMinLen + high + Tree(c, l.high, LzmaLenHighBits, v - high);
}

// Distance minus one, as the stream holds it.
template <class Coder>
inline uint32_t Distance0(Coder& c, Model& m, uint32_t length, uint32_t distance0) {
  uint32_t slot = Tree(c, m.posSlot[LzmaLenToPosState(length)], LzmaNumPosSlotBits, LzmaSlotOf(distance0));
  if (slot < LzmaStartPosModelIndex) return slot;
  uint32_t extra = LzmaSlotExtraBits(slot);
  uint32_t base = LzmaSlotBase(slot);
  uint32_t rest = distance0 - base;
  if (slot < LzmaEndPosModelIndex) return base + ReverseTree(c, m.posSpecial + base - slot - 1, extra, rest);
  uint32_t high = c.Direct(rest >> LzmaNumAlignBits, extra - LzmaNumAlignBits);
  return base + (high << LzmaNumAlignBits) + ReverseTree(c, m.align, LzmaNumAlignBits, rest & LzmaAlignMask);
}

// Codes byte as the literal at pos in state, rep0 being the last distance:
// after a match (not LzmaIsLiteralState), the byte rep0 back steers its
// coding.
template <class Coder>
inline uint32_t LiteralByte(Coder& c, Model& m, const uint8_t* data, size_t pos, uint32_t byte, uint32_t state,
                            uint32_t rep0) {
  uint32_t prev = pos ? data[pos - 1] : 0;
  uint32_t* probs = &m.literal[LzmaLiteralModels * ((((pos & m.lpMask) << m.lc) + (prev >> (8 - m.lc))))];
  uint32_t symbol = 1;
  int i = 7;
  if (!LzmaIsLiteralState(state)) {
    uint32_t matchByte = data[pos - rep0];
    for (; i >= 0; i--) {
      uint32_t matchBit = (matchByte >> i) & 1;
      uint32_t bit = c.Bit(probs[LzmaLiteralMatchedModels + (matchBit << 8) + symbol], (byte >> i) & 1);
      symbol = (symbol << 1) | bit;
      if (bit != matchBit) {
        i--;
        break;
      }
    }
  }
  for (; i >= 0; i--) symbol = (symbol << 1) | c.Bit(probs[symbol], (byte >> i) & 1);
  return symbol & 0xFF;
}

// The recent distance slot the writer codes a match from, or -1 for the
// distance in full: the one asked for where it holds the distance, else
// the first that does. A one-byte match can only be a short rep.
inline int RepFor(const Model& m, const LzmaSymbol& s) {
  if (s.rep == LzmaFullDistance && s.length >= LzmaMatchMinLen) return -1;
  if (s.rep >= 0 && s.rep < 4 && m.reps[s.rep] == s.distance) return s.rep;
  for (int i = 0; i < 4; i++)
    if (m.reps[i] == s.distance) return i;
  return -1;
}

// Codes one symbol at pos. For the writer, s is the symbol (already put in
// the form LZMA can code); the reader passes anything and gets the symbol
// read. A literal's byte is returned in *byte; the reader's caller checks it.
template <class Coder>
LzmaSymbol Step(Coder& c, Model& m, const uint8_t* data, size_t pos, LzmaSymbol s, uint32_t* byte) {
  uint32_t posState = pos & m.pbMask;
  int rep = s.distance ? RepFor(m, s) : -1;
  if (!c.Bit(m.isMatch[m.state][posState], s.distance != 0)) {
    *byte = LiteralByte(c, m, data, pos, data[pos], m.state, m.reps[0]);
    m.state = LzmaStateAfterLiteral(m.state);
    return {0, 1};
  }
  if (!c.Bit(m.isRep[m.state], rep >= 0)) {
    uint32_t length = Length(c, m.length, posState, s.length);
    uint32_t distance = Distance0(c, m, length, s.distance - 1) + 1;
    m.reps[3] = m.reps[2];
    m.reps[2] = m.reps[1];
    m.reps[1] = m.reps[0];
    m.reps[0] = distance;
    m.state = LzmaStateAfterMatch(m.state);
    return {distance, length, LzmaFullDistance};
  }
  int slot = 0;
  if (!c.Bit(m.isRepG0[m.state], rep != 0)) {
    if (!c.Bit(m.isRep0Long[m.state][posState], s.length != 1)) {
      m.state = LzmaStateAfterShortRep(m.state);
      return {m.reps[0], 1, 0};
    }
  } else {
    uint32_t distance;
    if (!c.Bit(m.isRepG1[m.state], rep != 1)) {
      distance = m.reps[1];
      slot = 1;
    } else {
      if (!c.Bit(m.isRepG2[m.state], rep != 2)) {
        distance = m.reps[2];
        slot = 2;
      } else {
        distance = m.reps[3];
        slot = 3;
        m.reps[3] = m.reps[2];
      }
      m.reps[2] = m.reps[1];
    }
    m.reps[1] = m.reps[0];
    m.reps[0] = distance;
  }
  uint32_t length = Length(c, m.repLength, posState, s.length);
  m.state = LzmaStateAfterRep(m.state);
  return {m.reps[0], length, slot};
}

}  // namespace lzma_model
