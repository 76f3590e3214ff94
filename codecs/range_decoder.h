// RangeDecoder: the binary range decoder of LZMA, and ProbabilityModel, the
// adaptive probability it decodes against.
//
// The LZMA decoder uses every operation here; the BCJ2 decoder uses Init
// and DecodeBit for its range-coded decisions. The end of the coded input
// is no error at this layer: bytes past it read as 0 and decoding goes on,
// so damaged or short input shows up as wrong output, which the callers'
// CRC checks catch. Nothing here ends the run.
//
// RangeState is a working copy of a RangeDecoder (range, code and the
// input cursor) for loops that decode many bits: held in locals it stays
// in registers, and it is stored back once at the end.
#pragma once

#include <stdint.h>

#include "codecs/branch_hint.h"
#include "codecs/in_buffer.h"
#include "codecs/lzma_model.h"

// The range coder's constants (the probability scale, the adaptation
// shift, the top value) are the LZMA model's (lzma_model.h).

// The probability that the next bit is 0, in units of 1/2048, beside the
// shift that adapts it; always strictly between 0 and 2048.
struct ProbabilityModel {
  uint32_t moveBits;
  uint32_t probability;
};

class RangeDecoder {
 public:
  explicit RangeDecoder(uint32_t bufferSize) : inBuffer(bufferSize), range(0), code(0) {}

  // Takes the stream and reads the first five coded bytes (the first one is
  // shifted out of code unseen).
  void Init(SequentialInStream* stream);
  // Decodes one bit against model, adapting it with the model's own shift.
  uint32_t DecodeBit(ProbabilityModel* model);
  // numTotalBits plain bits, the first decoded as the most significant;
  // 0 bits read nothing.
  uint32_t DecodeDirectBits(uint32_t numTotalBits);

  InBuffer inBuffer;
  uint32_t range;
  uint32_t code;
};

struct RangeState {
  uint32_t range;
  uint32_t code;
  const uint8_t* cur;
  const uint8_t* limit;
  InBuffer* in;

  explicit RangeState(RangeDecoder& rc)
      : range(rc.range), code(rc.code), cur(rc.inBuffer.Cursor()), limit(rc.inBuffer.Limit()), in(&rc.inBuffer) {}
  void Store(RangeDecoder& rc) const {
    rc.range = range;
    rc.code = code;
    rc.inBuffer.SetCursor(cur);
  }

  LV_FORCE_INLINE uint32_t NextByte() {
    if (LV_LIKELY(cur < limit)) return *cur++;
    in->SetCursor(cur);
    uint32_t byte = in->ReadByteAtLimit();
    cur = in->Cursor();
    limit = in->Limit();
    return byte;
  }
  // At most one byte per decoded bit.
  LV_FORCE_INLINE void Normalize() {
    if (range < RangeTopValue) {
      range <<= 8;
      code = (code << 8) | NextByte();
    }
  }
  // One bit against prob, adapted with shift moveBits.
  LV_FORCE_INLINE uint32_t Bit(uint32_t& prob, uint32_t moveBits) {
    uint32_t p = prob;
    uint32_t bound = (range >> NumBitModelTotalBits) * p;
    uint32_t bit;
    if (code < bound) {
      range = bound;
      prob = p + ((BitModelTotal - p) >> moveBits);
      bit = 0;
    } else {
      range -= bound;
      code -= bound;
      prob = p - (p >> moveBits);
      bit = 1;
    }
    Normalize();
    return bit;
  }
  // One bit against prob without a branch on its value: both outcomes are
  // computed and the right one kept. For the bits of tree walks (literals,
  // lengths, distances), which are close to random, that is faster than a
  // branch that is mispredicted about every other time; the single
  // decisions, which mostly go one way, keep Bit. The adaptation is Bit's:
  // with all ones in zero (bit 0) prob gains (2048 - prob) >> moveBits,
  // written as -((prob - 2048 + 2^moveBits - 1) >> moveBits) with an
  // arithmetic shift; with zero (bit 1) it loses prob >> moveBits.
  LV_FORCE_INLINE uint32_t BitWithoutBranch(uint32_t& prob, uint32_t moveBits) {
    uint32_t p = prob;
    uint32_t bound = (range >> NumBitModelTotalBits) * p;
    uint32_t rest = range - bound;
    uint32_t zero;
#ifdef LV_X86_ASM
    // The borrow of code - bound selects both values and makes the mask,
    // which keeps code in a register on x86-32.
    __asm__(
        "mov %[code], %[zero]\n\t"
        "sub %[bound], %[zero]\n\t"
        "cmovae %[zero], %[code]\n\t"
        "cmovae %[rest], %[bound]\n\t"
        "sbb %[zero], %[zero]"
        : [zero] "=&r"(zero), [code] "+r"(code), [bound] "+r"(bound)
        : [rest] "r"(rest)
        : "cc");
    range = bound;
#else
    zero = 0u - (uint32_t)(code < bound);
    range = zero ? bound : rest;
    code -= bound & ~zero;
#endif
    prob = p - (uint32_t)((int32_t)(p + (zero & ((1u << moveBits) - 1 - BitModelTotal))) >> moveBits);
    Normalize();
    return zero + 1;
  }
  // Every model in the system adapts with NumMoveBits, and the working copy
  // decodes with that constant rather than the shift stored beside each
  // probability: on x86-32 a shift by a constant keeps a register free for
  // the run. RangeDecoder::DecodeBit and the trees' RangeDecoder forms use
  // the stored shifts.
  LV_FORCE_INLINE uint32_t Bit(ProbabilityModel* model) { return Bit(model->probability, NumMoveBits); }
  LV_FORCE_INLINE uint32_t DirectBits(uint32_t numTotalBits) {
    uint32_t result = 0;
    for (; numTotalBits != 0; numTotalBits--) {
      range >>= 1;
      // The decision is the sign of the wrapped difference code - range:
      // all ones when code was below range (bit 0, code restored), zero
      // otherwise (bit 1).
      code -= range;
      uint32_t t = 0u - (code >> 31);
      code += range & t;
      result = (result << 1) + (t + 1);
      Normalize();
    }
    return result;
  }
  // Tree walks over models[1 .. (1 << numBitLevels) - 1], node m having the
  // children 2m and 2m + 1: most significant bit first, or least first.
  // Called with a constant depth, the most significant first walk unrolls
  // (position slots, lengths and literals are on the hot path; the reverse
  // walks of distances are not).
  LV_FORCE_INLINE uint32_t Tree(ProbabilityModel* models, uint32_t numBitLevels, uint32_t moveBits) {
    uint32_t m = 1;
    LV_UNROLL(8)
    for (uint32_t i = 0; i < numBitLevels; i++) m = (m << 1) + BitWithoutBranch(models[m].probability, moveBits);
    return m - (1u << numBitLevels);
  }
  LV_FORCE_INLINE uint32_t ReverseTree(ProbabilityModel* models, uint32_t numBitLevels, uint32_t moveBits) {
    uint32_t m = 1;
    uint32_t symbol = 0;
    for (uint32_t j = 0; j < numBitLevels; j++) {
      uint32_t bit = BitWithoutBranch(models[m].probability, moveBits);
      m = (m << 1) + bit;
      symbol |= bit << j;
    }
    return symbol;
  }
};
