// The LZMA model as its coders and decoders share it: the range coder's
// constants, the sizes of the probability tables, the state machine and
// the distance slots.
//
// The stub's decoder (lzma_decoder.h, lzma_decoder_run.cpp), the host's
// model walk (tools/encode/lzma_model_walk.h), which the symbol writer and
// reader and the parser use, and the tests' own encoder all take them from
// here, so that a coder and a decoder cannot disagree about them. Header
// only, no library: the stub's code may include it.
#pragma once

#include <stdint.h>

// ---- The binary range coder -----------------------------------------------

// Probabilities of a 0 bit in units of 1/2048, starting at one half.
const uint32_t NumBitModelTotalBits = 11;
const uint32_t BitModelTotal = 1u << NumBitModelTotalBits;  // 2048: probability scale
const uint32_t ProbabilityInitValue = BitModelTotal / 2;
const uint32_t NumMoveBits = 5;  // the adaptation shift of every model in the system
// Below this range the coder shifts a byte in (decoder) or out (encoder).
const uint32_t RangeTopValue = 1u << 24;

// ---- Table sizes -------------------------------------------------------------

const uint32_t LzmaNumStates = 12;
const uint32_t LzmaNumPosStatesMax = 16;
// Position slots by length: lengths 2, 3, 4 and 5 or more.
const uint32_t LzmaNumLenToPosStates = 4;
const uint32_t LzmaNumPosSlotBits = 6;
const uint32_t LzmaNumPosSlots = 1u << LzmaNumPosSlotBits;
// Slots below 4 are the distance; slots below 14 code their extra bits
// with models, the others code the bits above the low four directly and
// the low four (the align bits) with models.
const uint32_t LzmaStartPosModelIndex = 4;
const uint32_t LzmaEndPosModelIndex = 14;
const uint32_t LzmaNumFullDistances = 1u << (LzmaEndPosModelIndex >> 1);  // 128: distances below slot 14
// The reverse trees of slots 4 to 13 side by side, as one array.
const uint32_t LzmaNumPosSpecialModels = LzmaNumFullDistances - LzmaEndPosModelIndex + 1;
const uint32_t LzmaNumAlignBits = 4;
const uint32_t LzmaAlignMask = (1u << LzmaNumAlignBits) - 1;
const uint32_t LzmaMatchMinLen = 2;
const uint32_t LzmaMatchMaxLen = 273;
// Lengths less LzmaMatchMinLen: low 0-7 and middle 8-15 by position
// state, high 16-271.
const uint32_t LzmaLenLowBits = 3;
const uint32_t LzmaLenMidBits = 3;
const uint32_t LzmaLenHighBits = 8;
const uint32_t LzmaLenLowSymbols = 1u << LzmaLenLowBits;
const uint32_t LzmaLenMidSymbols = 1u << LzmaLenMidBits;
const uint32_t LzmaLenHighSymbols = 1u << LzmaLenHighBits;
// A literal context's models: 1-0xFF code a literal on its own;
// 0x101-0x1FF and 0x201-0x2FF while it agrees with the match byte (match
// bit 0 and 1).
const uint32_t LzmaLiteralModels = 0x300;
const uint32_t LzmaLiteralMatchedModels = 0x100;
const uint32_t LzmaMaxLc = 8;
const uint32_t LzmaMaxLp = 8;
const uint32_t LzmaMaxPb = 4;
// The largest dictionary the distance tables can reach (their largest
// distance is 2^28 - 1).
const uint32_t LzmaMaxDictionarySize = 0x10000000;

// ---- The state machine -------------------------------------------------------

// Twelve states remember the last symbols: states 0 to 6 follow a literal,
// 7 to 11 a match (7), a rep match (8), a short rep (9) or those after a
// literal (10, 11). After a match, a rep match or a short rep the next
// literal is coded against the match byte.
const uint32_t LzmaNumLiteralStates = 7;

inline constexpr uint8_t LzmaLiteralNextStates[LzmaNumStates] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
inline constexpr uint8_t LzmaMatchNextStates[LzmaNumStates] = {7, 7, 7, 7, 7, 7, 7, 10, 10, 10, 10, 10};
inline constexpr uint8_t LzmaRepNextStates[LzmaNumStates] = {8, 8, 8, 8, 8, 8, 8, 11, 11, 11, 11, 11};
inline constexpr uint8_t LzmaShortRepNextStates[LzmaNumStates] = {9, 9, 9, 9, 9, 9, 9, 11, 11, 11, 11, 11};

inline uint32_t LzmaStateAfterLiteral(uint32_t state) { return LzmaLiteralNextStates[state]; }
inline uint32_t LzmaStateAfterMatch(uint32_t state) { return LzmaMatchNextStates[state]; }
inline uint32_t LzmaStateAfterRep(uint32_t state) { return LzmaRepNextStates[state]; }
inline uint32_t LzmaStateAfterShortRep(uint32_t state) { return LzmaShortRepNextStates[state]; }
// Whether the last symbol was a literal, so that the next literal is coded
// on its own rather than against the match byte.
inline bool LzmaIsLiteralState(uint32_t state) { return state < LzmaNumLiteralStates; }

// ---- Distances -----------------------------------------------------------------

// The position slot of distance0 (the distance minus one, as the stream
// holds it): the slots 2n and 2n + 1 cover [2^n, 2^(n + 1)), split at the
// bit below the top one.
inline uint32_t LzmaSlotOf(uint32_t distance0) {
  if (distance0 < LzmaStartPosModelIndex) return distance0;
  uint32_t n = 31 - (uint32_t)__builtin_clz(distance0);
  return 2 * n + ((distance0 >> (n - 1)) & 1);
}
// The extra bits below a slot's start, and its start (slots from 4).
inline uint32_t LzmaSlotExtraBits(uint32_t slot) { return (slot >> 1) - 1; }
inline uint32_t LzmaSlotBase(uint32_t slot) { return (2 | (slot & 1)) << LzmaSlotExtraBits(slot); }
// The position slots' models by the length of the match.
inline uint32_t LzmaLenToPosState(uint32_t length) {
  uint32_t s = length - LzmaMatchMinLen;
  return s < LzmaNumLenToPosStates - 1 ? s : LzmaNumLenToPosStates - 1;
}
