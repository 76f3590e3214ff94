// Bit-tree decoders: a multi-bit symbol decoded as a path of binary
// decisions through a tree of ProbabilityModels.
//
// The LZMA decoder uses all three kinds: BitTreeDecoder for position slots
// and lengths (most significant bit first), ReverseBitTreeDecoder for the
// align bits and DeferredReverseBitTreeDecoder for the middle distance
// bits (least significant bit first). Each holds 1 << numBitLevels models
// from the heap; element 0 is never used, and node m has the children 2m
// and 2m + 1. A failed allocation ends the run, except in
// DeferredReverseBitTreeDecoder::Create, which reports it to its owner.
// Decoding reads through the range decoder and never fails: on the decoder
// itself, or on a RangeState working copy, which is how the LZMA run calls
// them (in line, with its range, code and cursor kept in registers, and
// with the constant shift NumMoveBits that every tree of the system has).
#pragma once

#include <stdint.h>

#include "codecs/range_decoder.h"

class BitTreeDecoder {
 public:
  BitTreeDecoder(uint32_t moveBits, uint32_t numBitLevels);
  // An empty tree for arrays of trees, which their owner fills with Create
  // in a loop (smaller code than one constructor call per element).
  BitTreeDecoder() : numBitLevels(0), moveBits(0), models(0) {}
  // Frees the models and allocates 1 << numBitLevels new ones.
  void Create(uint32_t moveBits, uint32_t numBitLevels);
  ~BitTreeDecoder();
  BitTreeDecoder(const BitTreeDecoder&) = delete;
  BitTreeDecoder& operator=(const BitTreeDecoder&) = delete;
  // Sets the probability of every node (elements 1 upwards) to 1024.
  void Init();
  // A symbol from 0 to (1 << numBitLevels) - 1.
  uint32_t Decode(RangeDecoder& rangeDecoder);
  // The same walk for callers that made the tree with a constant depth and
  // name it, so that the steps unroll.
  template <uint32_t NumBitLevels>
  LV_FORCE_INLINE uint32_t Decode(RangeState& s) {
    return s.Tree(models, NumBitLevels, NumMoveBits);
  }

 private:
  uint32_t numBitLevels;
  uint32_t moveBits;
  ProbabilityModel* models;
};

class ReverseBitTreeDecoder {
 public:
  ReverseBitTreeDecoder(uint32_t moveBits, uint32_t numBitLevels);
  ~ReverseBitTreeDecoder();
  ReverseBitTreeDecoder(const ReverseBitTreeDecoder&) = delete;
  ReverseBitTreeDecoder& operator=(const ReverseBitTreeDecoder&) = delete;
  void Init();
  // A symbol built least significant bit first.
  uint32_t ReverseDecode(RangeDecoder& rangeDecoder);
  template <uint32_t NumBitLevels>
  LV_FORCE_INLINE uint32_t ReverseDecode(RangeState& s) {
    return s.ReverseTree(models, NumBitLevels, NumMoveBits);
  }

 private:
  ProbabilityModel* models;
  uint32_t numBitLevels;
  uint32_t moveBits;
};

class DeferredReverseBitTreeDecoder {
 public:
  explicit DeferredReverseBitTreeDecoder(uint32_t shift) : moveBits(shift), models(0), numBitLevels(0) {}
  // The system's shift, for arrays of trees: their elements are then made
  // in one loop rather than by a constructor call written out for each.
  DeferredReverseBitTreeDecoder() : moveBits(NumMoveBits), models(0), numBitLevels(0) {}
  ~DeferredReverseBitTreeDecoder();
  DeferredReverseBitTreeDecoder(const DeferredReverseBitTreeDecoder&) = delete;
  DeferredReverseBitTreeDecoder& operator=(const DeferredReverseBitTreeDecoder&) = delete;
  // Stores the level count and allocates the models; returns whether the
  // allocation succeeded (a failed allocation ends the run inside the heap,
  // so a call that returns has succeeded).
  bool Create(uint32_t numBitLevels);
  void Init();
  uint32_t ReverseDecode(RangeDecoder& rangeDecoder);
  LV_FORCE_INLINE uint32_t ReverseDecode(RangeState& s) { return s.ReverseTree(models, numBitLevels, NumMoveBits); }

 private:
  uint32_t moveBits;
  ProbabilityModel* models;
  uint32_t numBitLevels;
};
