// Bit-tree decoders: allocation, reset and the member-level decodes.
#include "codecs/bit_tree_decoder.h"

#include "common/heap.h"

namespace {

// Shared by the three tree classes. The array has one element per node number, so 6 levels give 64
// models, with the root at 1 and the last level's nodes at 32 to 63.
ProbabilityModel* MakeModels(uint32_t moveBits, uint32_t numBitLevels) {
  uint32_t count = 1u << numBitLevels;
  ProbabilityModel* models =
      static_cast<ProbabilityModel*>(HeapAllocate(CheckedArraySize(count, sizeof(ProbabilityModel))));
  for (uint32_t i = 0; i < count; i++) {
    models[i].moveBits = moveBits;
    models[i].probability = ProbabilityInitValue;
  }
  return models;
}

// Puts the probabilities back without allocating and leaves each model's moveBits as MakeModels
// set it. With zero levels the bound is 1 and the loop does not run, so an empty tree's null
// pointer is never followed.
void ResetModels(ProbabilityModel* models, uint32_t numBitLevels) {
  for (uint32_t i = 1; i < (1u << numBitLevels); i++) models[i].probability = ProbabilityInitValue;
}

}  // namespace

BitTreeDecoder::BitTreeDecoder(uint32_t shift, uint32_t levels)
    : numBitLevels(levels), moveBits(shift), models(MakeModels(shift, levels)) {}
BitTreeDecoder::~BitTreeDecoder() { HeapRelease(models); }

void BitTreeDecoder::Create(uint32_t shift, uint32_t levels) {
  HeapRelease(models);
  // The new models come with their starting probabilities, so no Init is needed before the first
  // decode.
  models = MakeModels(shift, levels);
  numBitLevels = levels;
  moveBits = shift;
}
void BitTreeDecoder::Init() { ResetModels(models, numBitLevels); }

uint32_t BitTreeDecoder::Decode(RangeDecoder& rc) {
  RangeState s(rc);
  uint32_t symbol = s.Tree(models, numBitLevels, moveBits);
  // The walk advanced only the working copy; without this store the next decode would start again
  // from the old range, code and input position.
  s.Store(rc);
  return symbol;
}

ReverseBitTreeDecoder::ReverseBitTreeDecoder(uint32_t shift, uint32_t levels)
    : models(MakeModels(shift, levels)), numBitLevels(levels), moveBits(shift) {}
ReverseBitTreeDecoder::~ReverseBitTreeDecoder() { HeapRelease(models); }
void ReverseBitTreeDecoder::Init() { ResetModels(models, numBitLevels); }

uint32_t ReverseBitTreeDecoder::ReverseDecode(RangeDecoder& rc) {
  RangeState s(rc);
  uint32_t symbol = s.ReverseTree(models, numBitLevels, moveBits);
  s.Store(rc);
  return symbol;
}

DeferredReverseBitTreeDecoder::~DeferredReverseBitTreeDecoder() { HeapRelease(models); }

bool DeferredReverseBitTreeDecoder::Create(uint32_t levels) {
  // HeapAllocate ends the run itself when no memory can be had, which is
  // what the owner would do with a false result.
  HeapRelease(models);
  // The shift is the one fixed at construction; only the depth is chosen here.
  models = MakeModels(moveBits, levels);
  numBitLevels = levels;
  return true;
}

void DeferredReverseBitTreeDecoder::Init() { ResetModels(models, numBitLevels); }

uint32_t DeferredReverseBitTreeDecoder::ReverseDecode(RangeDecoder& rc) {
  RangeState s(rc);
  uint32_t symbol = ReverseDecode(s);
  s.Store(rc);
  return symbol;
}
