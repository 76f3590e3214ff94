// LzmaDecoder: properties, model reset and the decoding run.
#include "codecs/lzma_decoder.h"

#include <string.h>

#include "codecs/lzma_tables.h"
#include "common/failure.h"
#include "common/heap.h"

namespace {

const uint8_t LiteralNextStates[LzmaNumStates] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
const uint8_t MatchNextStates[LzmaNumStates] = {7, 7, 7, 7, 7, 7, 7, 10, 10, 10, 10, 10};
const uint8_t RepNextStates[LzmaNumStates] = {8, 8, 8, 8, 8, 8, 8, 11, 11, 11, 11, 11};
const uint8_t ShortRepNextStates[LzmaNumStates] = {9, 9, 9, 9, 9, 9, 9, 11, 11, 11, 11, 11};

// States 7 to 11 follow a match, a repeated match or a one-byte repeat: the
// next literal is decoded against the match byte.
const uint32_t FirstStateAfterMatch = 7;

void ResetModels(ProbabilityModel* models, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) models[i].probability = ProbabilityInitValue;
}

void MakeModels(ProbabilityModel* models, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    models[i].moveBits = NumMoveBits;
    models[i].probability = ProbabilityInitValue;
  }
}

// The literal decoders adapt with the constant shift: every model in the
// system has the same one.
LV_FORCE_INLINE uint32_t LiteralBit(RangeState& s, ProbabilityModel* models, uint32_t symbol) {
  return (symbol << 1) + s.Bit(models[symbol].probability, NumMoveBits);
}

LV_FORCE_INLINE uint32_t DecodeLiteral(RangeState& s, ProbabilityModel* models) {
  uint32_t symbol = 1;
  // Eight decisions; unrolled, as this is the most frequent path of all.
  symbol = LiteralBit(s, models, symbol);
  symbol = LiteralBit(s, models, symbol);
  symbol = LiteralBit(s, models, symbol);
  symbol = LiteralBit(s, models, symbol);
  symbol = LiteralBit(s, models, symbol);
  symbol = LiteralBit(s, models, symbol);
  symbol = LiteralBit(s, models, symbol);
  symbol = LiteralBit(s, models, symbol);
  return symbol & 0xFF;
}

LV_FORCE_INLINE uint32_t DecodeMatchedLiteral(RangeState& s, ProbabilityModel* models, uint32_t matchByte) {
  uint32_t symbol = 1;
  do {
    uint32_t matchBit = (matchByte >> 7) & 1;
    matchByte <<= 1;
    uint32_t bit = s.Bit(models[0x100 + (matchBit << 8) + symbol].probability, NumMoveBits);
    symbol = (symbol << 1) + bit;
    if (bit != matchBit) {
      while (symbol < 0x100) symbol = LiteralBit(s, models, symbol);
      break;
    }
  } while (symbol < 0x100);
  return symbol & 0xFF;
}

LV_FORCE_INLINE uint32_t DecodeLength(RangeState& s, LenDecoder& d, uint32_t posState) {
  if (s.Bit(&d.choice) == 0) {
    BitTreeDecoder& t = d.lowCoders[posState];
    return s.Tree(t.Models(), 3, t.MoveBits());
  }
  if (s.Bit(&d.choice2) == 0) {
    BitTreeDecoder& t = d.midCoders[posState];
    return 8 + s.Tree(t.Models(), 3, t.MoveBits());
  }
  return 16 + s.Tree(d.highCoder.Models(), 8, d.highCoder.MoveBits());
}

}  // namespace

// ---- LenDecoder -------------------------------------------------------------

#define LV_TREES16(levels)                                                                              \
  {{NumMoveBits, levels}, {NumMoveBits, levels}, {NumMoveBits, levels}, {NumMoveBits, levels},          \
   {NumMoveBits, levels}, {NumMoveBits, levels}, {NumMoveBits, levels}, {NumMoveBits, levels},          \
   {NumMoveBits, levels}, {NumMoveBits, levels}, {NumMoveBits, levels}, {NumMoveBits, levels},          \
   {NumMoveBits, levels}, {NumMoveBits, levels}, {NumMoveBits, levels}, {NumMoveBits, levels}}

LenDecoder::LenDecoder()
    : choice{NumMoveBits, ProbabilityInitValue},
      lowCoders LV_TREES16(3),
      choice2{NumMoveBits, ProbabilityInitValue},
      midCoders LV_TREES16(3),
      highCoder(NumMoveBits, 8),
      numPosStates(1) {}

void LenDecoder::Init() {
  choice.probability = ProbabilityInitValue;
  for (uint32_t i = 0; i < numPosStates; i++) {
    lowCoders[i].Init();
    midCoders[i].Init();
  }
  choice2.probability = ProbabilityInitValue;
  highCoder.Init();
}

uint32_t LenDecoder::Decode(RangeDecoder& rc, uint32_t posState) {
  RangeState s(rc);
  uint32_t symbol = DecodeLength(s, *this, posState);
  s.Store(rc);
  return symbol;
}

// ---- LiteralDecoder ---------------------------------------------------------

LiteralDecoder::~LiteralDecoder() { HeapRelease(coders); }

void LiteralDecoder::Create(uint32_t lc, uint32_t lp) {
  if (lc > 8 || lp > 8) ExitWithFailure();
  HeapRelease(coders);
  coders = 0;
  uint32_t count = 1u << (lc + lp);
  coders = static_cast<LiteralSubDecoder*>(HeapAllocate(CheckedArraySize(count, sizeof(LiteralSubDecoder))));
  for (uint32_t i = 0; i < count; i++) MakeModels(coders[i].models, 0x300);
  numPrevBits = lc;
  numPosBits = lp;
  posMask = (1u << lp) - 1;
}

void LiteralDecoder::Init() {
  uint32_t count = 1u << (numPrevBits + numPosBits);
  for (uint32_t i = 0; i < count; i++) ResetModels(coders[i].models, 0x300);
}

uint8_t LiteralDecoder::Decode(RangeDecoder& rc, uint32_t pos, uint8_t prevByte) {
  RangeState s(rc);
  uint32_t byte = DecodeLiteral(s, SubDecoder(pos, prevByte));
  s.Store(rc);
  return (uint8_t)byte;
}

uint8_t LiteralDecoder::DecodeWithMatchByte(RangeDecoder& rc, uint32_t pos, uint8_t prevByte, uint8_t matchByte) {
  RangeState s(rc);
  uint32_t byte = DecodeMatchedLiteral(s, SubDecoder(pos, prevByte), matchByte);
  s.Store(rc);
  return (uint8_t)byte;
}

// ---- LzmaDecoder ------------------------------------------------------------

#define LV_TREE(levels) {NumMoveBits, levels}

LzmaDecoder::LzmaDecoder()
    : rangeDecoder(LzmaInBufferSize),
      posSlotDecoders{LV_TREE(LzmaNumPosSlotBits), LV_TREE(LzmaNumPosSlotBits), LV_TREE(LzmaNumPosSlotBits),
                      LV_TREE(LzmaNumPosSlotBits)},
      posDecoders{DeferredReverseBitTreeDecoder(NumMoveBits), DeferredReverseBitTreeDecoder(NumMoveBits),
                  DeferredReverseBitTreeDecoder(NumMoveBits), DeferredReverseBitTreeDecoder(NumMoveBits),
                  DeferredReverseBitTreeDecoder(NumMoveBits), DeferredReverseBitTreeDecoder(NumMoveBits),
                  DeferredReverseBitTreeDecoder(NumMoveBits), DeferredReverseBitTreeDecoder(NumMoveBits),
                  DeferredReverseBitTreeDecoder(NumMoveBits), DeferredReverseBitTreeDecoder(NumMoveBits)},
      alignDecoder(NumMoveBits, LzmaNumAlignBits),
      dictionarySize(0xFFFFFFFFu),
      posStateMask(0) {
  MakeModels(isMatch, LzmaNumStates << 4);
  MakeModels(isRep, LzmaNumStates);
  MakeModels(isRepG0, LzmaNumStates);
  MakeModels(isRepG1, LzmaNumStates);
  MakeModels(isRepG2, LzmaNumStates);
  MakeModels(isRep0Long, LzmaNumStates << 4);
  for (uint32_t i = 0; i < LzmaEndPosModelIndex - LzmaStartPosModelIndex; i++)
    if (!posDecoders[i].Create(DistDirectBits[LzmaStartPosModelIndex + i])) ExitWithFailure();
}

LzmaDecoder::~LzmaDecoder() {}

void LzmaDecoder::SetDecoderProperties(SequentialInStream* stream) {
  uint8_t d = 0;
  uint8_t size[4] = {0, 0, 0, 0};
  stream->Read(&d, 1);
  stream->Read(size, 4);
  uint32_t lc = d % 9;
  uint32_t lp = (d / 9) % 5;
  uint32_t pb = d / 45;
  uint32_t newSize = size[0] | ((uint32_t)size[1] << 8) | ((uint32_t)size[2] << 16) | ((uint32_t)size[3] << 24);
  if (newSize > LzmaMaxDictionarySize) ExitWithFailure();
  uint32_t blockSize = newSize > LzmaMinBlockSize ? newSize : LzmaMinBlockSize;
  if (newSize != dictionarySize) {
    outWindow.Create(newSize, LzmaMatchMaxLen, blockSize);
    dictionarySize = newSize;
  }
  literalDecoder.Create(lc, lp);
  if (pb > 4) ExitWithFailure();
  lenDecoder.SetNumPosStates(1u << pb);
  repLenDecoder.SetNumPosStates(1u << pb);
  posStateMask = (1u << pb) - 1;
}

void LzmaDecoder::ResetModel() {
  for (uint32_t state = 0; state < LzmaNumStates; state++) {
    ResetModels(isMatch + (state << 4), posStateMask + 1);
    ResetModels(isRep0Long + (state << 4), posStateMask + 1);
  }
  ResetModels(isRep, LzmaNumStates);
  ResetModels(isRepG0, LzmaNumStates);
  ResetModels(isRepG1, LzmaNumStates);
  ResetModels(isRepG2, LzmaNumStates);
  literalDecoder.Init();
  for (uint32_t i = 0; i < LzmaNumLenToPosStates; i++) posSlotDecoders[i].Init();
  for (uint32_t i = 0; i < LzmaEndPosModelIndex - LzmaStartPosModelIndex; i++) posDecoders[i].Init();
  lenDecoder.Init();
  repLenDecoder.Init();
  alignDecoder.Init();
}

void LzmaDecoder::Code(SequentialInStream* inStream, SequentialOutStream* outStream, const uint32_t*,
                       const uint32_t* outSize) {
  if (!outSize) ExitWithFailure();
  // A coder stored without property bytes and met by a fresh decoder has
  // no window and no literal array to decode with.
  if (!literalDecoder.coders || !outWindow.Buffer()) ExitWithFailure();
  rangeDecoder.Init(inStream);
  outWindow.Init(outStream);
  ResetModel();
  DecodeRun(*outSize);
  outWindow.Flush();
  rangeDecoder.inBuffer.ReleaseStream();
}

// The run keeps everything it touches per symbol in locals: range, code
// and the input cursor (RangeState), the window position and the model
// bases, so that stores into the window (which may alias anything) do not
// force them back to memory.
void LzmaDecoder::DecodeRun(uint32_t size) {
  RangeState s(rangeDecoder);
  uint8_t* const window = outWindow.Buffer();
  const uint32_t posLimit = outWindow.PosLimit();
  const uint32_t pbMask = posStateMask;
  ProbabilityModel* const literals = literalDecoder.coders[0].models;
  const uint32_t lc = literalDecoder.numPrevBits;
  const uint32_t lpMask = literalDecoder.posMask;
  ProbabilityModel* const matchModels = isMatch;
  ProbabilityModel* const rep0LongModels = isRep0Long;

  uint32_t pos = 0;
  uint32_t state = 0;
  uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
  uint32_t prevByte = 0;

  while (pos < size) {
    const uint32_t posState = pos & pbMask;
    if (s.Bit(&matchModels[(state << 4) + posState]) == 0) {
      ProbabilityModel* probs = literals + 0x300 * (((pos & lpMask) << lc) + (prevByte >> (8 - lc)));
      if (state < FirstStateAfterMatch)
        prevByte = DecodeLiteral(s, probs);
      else
        prevByte = DecodeMatchedLiteral(s, probs, window[pos - rep0 - 1]);
      state = LiteralNextStates[state];
      if (LV_UNLIKELY(pos >= posLimit)) outWindow.HandleWindowFull();
      window[pos++] = (uint8_t)prevByte;
      continue;
    }

    uint32_t len;
    if (s.Bit(&isRep[state]) != 0) {
      if (s.Bit(&isRepG0[state]) == 0) {
        if (s.Bit(&rep0LongModels[(state << 4) + posState]) == 0) {
          if (LV_UNLIKELY(rep0 >= pos)) ExitWithFailure();
          if (LV_UNLIKELY(pos >= posLimit)) outWindow.HandleWindowFull();
          state = ShortRepNextStates[state];
          prevByte = window[pos - rep0 - 1];
          window[pos++] = (uint8_t)prevByte;
          continue;
        }
      } else {
        uint32_t distance;
        if (s.Bit(&isRepG1[state]) == 0) {
          distance = rep1;
        } else {
          if (s.Bit(&isRepG2[state]) == 0) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      len = DecodeLength(s, repLenDecoder, posState) + LzmaMatchMinLen;
      state = RepNextStates[state];
    } else {
      len = DecodeLength(s, lenDecoder, posState) + LzmaMatchMinLen;
      state = MatchNextStates[state];
      uint32_t lenToPosState = len - LzmaMatchMinLen;
      if (lenToPosState > LzmaNumLenToPosStates - 1) lenToPosState = LzmaNumLenToPosStates - 1;
      BitTreeDecoder& slotTree = posSlotDecoders[lenToPosState];
      uint32_t posSlot = s.Tree(slotTree.Models(), LzmaNumPosSlotBits, slotTree.MoveBits());
      uint32_t distance;
      if (posSlot < LzmaStartPosModelIndex) {
        distance = posSlot;
      } else if (posSlot < LzmaEndPosModelIndex) {
        DeferredReverseBitTreeDecoder& t = posDecoders[posSlot - LzmaStartPosModelIndex];
        distance = DistStart[posSlot] + s.ReverseTree(t.Models(), t.NumBitLevels(), t.MoveBits());
      } else {
        // Slots 56 to 63 have no distance: no valid stream produces them.
        if (LV_UNLIKELY(posSlot >= DistTableSize)) ExitWithFailure();
        distance = DistStart[posSlot] + (s.DirectBits(DistDirectBits[posSlot] - LzmaNumAlignBits) << LzmaNumAlignBits);
        distance += s.ReverseTree(alignDecoder.Models(), LzmaNumAlignBits, alignDecoder.MoveBits());
      }
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      rep0 = distance;
    }

    if (LV_UNLIKELY(rep0 >= pos)) ExitWithFailure();
    if (LV_UNLIKELY(pos >= posLimit)) outWindow.HandleWindowFull();
    uint8_t* dst = window + pos;
    const uint8_t* src = dst - rep0 - 1;
    pos += len;
    if (rep0 >= 7) {
      // Source and target of each eight-byte step never overlap, so this
      // equals the byte-by-byte copy; the last step may run up to seven
      // bytes past the match, into the window's slack.
      int32_t left = (int32_t)len;
      do {
        memcpy(dst, src, 8);
        dst += 8;
        src += 8;
        left -= 8;
      } while (left > 0);
    } else if (rep0 == 0) {
      memset(dst, *src, len);
    } else {
      for (uint32_t i = 0; i < len; i++) dst[i] = src[i];
    }
    prevByte = window[pos - 1];
  }

  outWindow.SetPos(pos);
  s.Store(rangeDecoder);
}
