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
// system has the same one. These serve the LiteralDecoder operations; the
// decoding run has its own copy of the walks.
uint32_t DecodeLiteral(RangeState& s, ProbabilityModel* models) {
  uint32_t symbol = 1;
  while (symbol < 0x100) symbol = (symbol << 1) + s.Bit(models[symbol].probability, NumMoveBits);
  return symbol & 0xFF;
}

uint32_t DecodeMatchedLiteral(RangeState& s, ProbabilityModel* models, uint32_t matchByte) {
  uint32_t symbol = 1;
  do {
    uint32_t matchBit = (matchByte >> 7) & 1;
    matchByte <<= 1;
    uint32_t bit = s.Bit(models[0x100 + (matchBit << 8) + symbol].probability, NumMoveBits);
    symbol = (symbol << 1) + bit;
    if (bit != matchBit) {
      while (symbol < 0x100) symbol = (symbol << 1) + s.Bit(models[symbol].probability, NumMoveBits);
      break;
    }
  } while (symbol < 0x100);
  return symbol & 0xFF;
}

uint32_t DecodeLength(RangeState& s, LenDecoder& d, uint32_t posState) {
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

LenDecoder::LenDecoder()
    : choice{NumMoveBits, ProbabilityInitValue},
      choice2{NumMoveBits, ProbabilityInitValue},
      highCoder(NumMoveBits, 8),
      numPosStates(1) {
  for (uint32_t i = 0; i < LzmaNumPosStatesMax; i++) {
    lowCoders[i].Create(NumMoveBits, 3);
    midCoders[i].Create(NumMoveBits, 3);
  }
}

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

LzmaDecoder::LzmaDecoder()
    : rangeDecoder(LzmaInBufferSize),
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
  for (uint32_t i = 0; i < LzmaNumLenToPosStates; i++) posSlotDecoders[i].Create(NumMoveBits, LzmaNumPosSlotBits);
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
  // Every symbol begins below the window's limit and adds at most a
  // longest match, so a larger size would end the run at the limit anyway:
  // end it before decoding up to 512 MiB that can never be used.
  if (*outSize > outWindow.PosLimit() + (LzmaMatchMaxLen - 1)) ExitWithFailure();
  rangeDecoder.Init(inStream);
  outWindow.Init(outStream);
  ResetModel();
  DecodeRun(*outSize);
  outWindow.Flush();
  rangeDecoder.inBuffer.ReleaseStream();
}

#if defined(__OPTIMIZE_SIZE__)
namespace {

// The input cursor has reached the limit: refills and hands out one byte
// (0 when the input has ended), moving the caller's cursor and limit.
LV_NOINLINE uint32_t RefillByteOutOfLine(InBuffer& in, const uint8_t*& cur, const uint8_t*& lim) {
  in.SetCursor(cur);
  uint32_t byte = in.ReadByteAtLimit();
  cur = in.Cursor();
  lim = in.Limit();
  return byte;
}

}  // namespace
#endif

// The native build is made for speed: the refill sits in line (an out-of-
// line call would take the cursor's address and keep it out of a
// register) and the fixed-length tree walks are unrolled. The stub itself
// is built for size, with one refill routine and plain loops.
#if defined(__OPTIMIZE_SIZE__)
#define RefillByte(in, cur, lim) RefillByteOutOfLine(in, cur, lim)
#define LV_RC_STEPS(n, step) \
  for (uint32_t k_ = 0; k_ < (n); k_++) step
#else
#define RefillByte(in, cur, lim)                                                                  \
  (in.SetCursor(cur), refillByte = in.ReadByteAtLimit(), cur = in.Cursor(), lim = in.Limit(), \
   refillByte)
#define LV_RC_STEPS(n, step) LV_RC_STEPS_##n(step)
#define LV_RC_STEPS_3(step) step step step
#define LV_RC_STEPS_6(step) LV_RC_STEPS_3(step) LV_RC_STEPS_3(step)
#define LV_RC_STEPS_8(step) LV_RC_STEPS_6(step) step step
#endif

// The run keeps everything it touches per symbol in locals: range, code
// and the input cursor, the window position and the model bases, so that
// stores into the window (which may alias anything) do not force them back
// to memory. Each decision normalises before it decodes rather than after:
// the sequence of steps is the same (the run starts normalised and
// normalises once more at its end), but the branch on the decoded bit then
// leads straight into the code for that bit.
#define LV_RC_NORMALIZE                                    \
  if (range < RangeTopValue) {                             \
    range <<= 8;                                           \
    if (LV_LIKELY(cur < lim)) {                            \
      code = (code << 8) | *cur++;                         \
    } else {                                               \
      code = (code << 8) | RefillByte(in, cur, lim);       \
    }                                                      \
  }
// Opens "if the bit is 0" on probability prob; bound and p are set.
#define LV_RC_IF_BIT0(prob)                                \
  LV_RC_NORMALIZE                                          \
  p = (prob);                                              \
  bound = (range >> NumBitModelTotalBits) * p;             \
  if (code < bound)
#define LV_RC_UPDATE0(prob, shift)                         \
  range = bound;                                           \
  (prob) = p + ((BitModelTotal - p) >> (shift));
#define LV_RC_UPDATE1(prob, shift)                         \
  range -= bound;                                          \
  code -= bound;                                           \
  (prob) = p - (p >> (shift));
// symbol = 2 * symbol + the bit decoded against models[symbol].
#define LV_RC_TREE_STEP(models, symbol, shift)             \
  {                                                        \
    ProbabilityModel* m_ = &(models)[symbol];              \
    LV_RC_IF_BIT0(m_->probability) {                       \
      LV_RC_UPDATE0(m_->probability, shift)                \
      symbol <<= 1;                                        \
    } else {                                               \
      LV_RC_UPDATE1(m_->probability, shift)                \
      symbol = (symbol << 1) + 1;                          \
    }                                                      \
  }

void LzmaDecoder::DecodeRun(uint32_t size) {
  InBuffer& in = rangeDecoder.inBuffer;
  uint32_t range = rangeDecoder.range;
  uint32_t code = rangeDecoder.code;
  const uint8_t* cur = in.Cursor();
  const uint8_t* lim = in.Limit();
  uint32_t p, bound;
#if !defined(__OPTIMIZE_SIZE__)
  uint32_t refillByte;
#endif

  uint8_t* const window = outWindow.Buffer();
  // Every symbol must begin below the window's limit. Running the loop only
  // to the smaller of size and limit checks that in the loop's own test; a
  // run that stops at the limit short of size would begin its next symbol
  // there, which ends the run.
  const uint32_t posLimit = outWindow.PosLimit();
  const uint32_t runLimit = size < posLimit ? size : posLimit;
  const uint32_t pbMask = posStateMask;
  ProbabilityModel* const literals = literalDecoder.coders[0].models;
  const uint32_t lc = literalDecoder.numPrevBits;
  const uint32_t lpMask = literalDecoder.posMask;

  uint32_t pos = 0;
  uint32_t state = 0;
  uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
  uint32_t prevByte = 0;

  while (pos < runLimit) {
    const uint32_t posState = pos & pbMask;
    ProbabilityModel* m = &isMatch[(state << 4) + posState];
    LV_RC_IF_BIT0(m->probability) {
      LV_RC_UPDATE0(m->probability, m->moveBits)
      ProbabilityModel* probs = literals + 0x300 * (((pos & lpMask) << lc) + (prevByte >> (8 - lc)));
      uint32_t symbol = 1;
      if (state < FirstStateAfterMatch) {
        // Eight decisions: the most frequent path of all.
        LV_RC_STEPS(8, LV_RC_TREE_STEP(probs, symbol, NumMoveBits))
      } else {
        // While the bits agree with the match byte the models at 0x100 +
        // (match bit << 8) + symbol are used, from the first disagreement
        // on the plain ones: offset is 0x100 while they agree and 0 after.
        uint32_t matchByte = window[pos - rep0 - 1];
        uint32_t offset = 0x100;
        do {
          matchByte <<= 1;
          ProbabilityModel* q = &probs[offset + (matchByte & offset) + symbol];
          LV_RC_IF_BIT0(q->probability) {
            LV_RC_UPDATE0(q->probability, NumMoveBits)
            symbol <<= 1;
            offset &= ~matchByte;
          } else {
            LV_RC_UPDATE1(q->probability, NumMoveBits)
            symbol = (symbol << 1) + 1;
            offset &= matchByte;
          }
        } while (symbol < 0x100);
      }
      prevByte = symbol & 0xFF;
      state = LiteralNextStates[state];
      window[pos++] = (uint8_t)prevByte;
      continue;
    }
    LV_RC_UPDATE1(m->probability, m->moveBits)

    uint32_t len;
    LenDecoder* lenCoder;
    m = &isRep[state];
    LV_RC_IF_BIT0(m->probability) {
      // A new match: the distances move down, the new one comes from the
      // position slot and its extra bits.
      LV_RC_UPDATE0(m->probability, m->moveBits)
      lenCoder = &lenDecoder;
      state = MatchNextStates[state];
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      rep0 = 0xFFFFFFFFu;  // marks "distance still to decode" below
    } else {
      LV_RC_UPDATE1(m->probability, m->moveBits)
      m = &isRepG0[state];
      LV_RC_IF_BIT0(m->probability) {
        LV_RC_UPDATE0(m->probability, m->moveBits)
        m = &isRep0Long[(state << 4) + posState];
        LV_RC_IF_BIT0(m->probability) {
          LV_RC_UPDATE0(m->probability, m->moveBits)
          if (LV_UNLIKELY(rep0 >= pos)) ExitWithFailure();
          state = ShortRepNextStates[state];
          prevByte = window[pos - rep0 - 1];
          window[pos++] = (uint8_t)prevByte;
          continue;
        }
        LV_RC_UPDATE1(m->probability, m->moveBits)
      } else {
        LV_RC_UPDATE1(m->probability, m->moveBits)
        uint32_t distance;
        m = &isRepG1[state];
        LV_RC_IF_BIT0(m->probability) {
          LV_RC_UPDATE0(m->probability, m->moveBits)
          distance = rep1;
        } else {
          LV_RC_UPDATE1(m->probability, m->moveBits)
          m = &isRepG2[state];
          LV_RC_IF_BIT0(m->probability) {
            LV_RC_UPDATE0(m->probability, m->moveBits)
            distance = rep2;
          } else {
            LV_RC_UPDATE1(m->probability, m->moveBits)
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      lenCoder = &repLenDecoder;
      state = RepNextStates[state];
    }

    // The length: low (0-7) and middle (8-15) trees by position state, the
    // high tree (16-271).
    m = &lenCoder->choice;
    LV_RC_IF_BIT0(m->probability) {
      LV_RC_UPDATE0(m->probability, m->moveBits)
      ProbabilityModel* tree = lenCoder->lowCoders[posState].Models();
      const uint32_t shift = lenCoder->lowCoders[posState].MoveBits();
      len = 1;
      LV_RC_STEPS(3, LV_RC_TREE_STEP(tree, len, shift))
      len = len - 8 + LzmaMatchMinLen;  // the tree leaves 8 + (0 to 7)
    } else {
      LV_RC_UPDATE1(m->probability, m->moveBits)
      m = &lenCoder->choice2;
      LV_RC_IF_BIT0(m->probability) {
        LV_RC_UPDATE0(m->probability, m->moveBits)
        ProbabilityModel* tree = lenCoder->midCoders[posState].Models();
        const uint32_t shift = lenCoder->midCoders[posState].MoveBits();
        len = 1;
        LV_RC_STEPS(3, LV_RC_TREE_STEP(tree, len, shift))
        len = len + LzmaMatchMinLen;  // 8 + (0 to 7): the middle range itself
      } else {
        LV_RC_UPDATE1(m->probability, m->moveBits)
        ProbabilityModel* tree = lenCoder->highCoder.Models();
        const uint32_t shift = lenCoder->highCoder.MoveBits();
        len = 1;
        LV_RC_STEPS(8, LV_RC_TREE_STEP(tree, len, shift))
        len = len - 256 + 16 + LzmaMatchMinLen;
      }
    }

    if (rep0 == 0xFFFFFFFFu) {
      uint32_t lenToPosState = len - LzmaMatchMinLen;
      if (lenToPosState > LzmaNumLenToPosStates - 1) lenToPosState = LzmaNumLenToPosStates - 1;
      BitTreeDecoder& slotTree = posSlotDecoders[lenToPosState];
      ProbabilityModel* slotModels = slotTree.Models();
      const uint32_t slotShift = slotTree.MoveBits();
      uint32_t posSlot = 1;
      LV_RC_STEPS(6, LV_RC_TREE_STEP(slotModels, posSlot, slotShift))
      posSlot -= 1u << LzmaNumPosSlotBits;
      uint32_t distance;
      if (posSlot < LzmaStartPosModelIndex) {
        distance = posSlot;
      } else {
        // Slots 56 to 63 have no distance: no valid stream produces them.
        if (LV_UNLIKELY(posSlot >= DistTableSize)) ExitWithFailure();
        ProbabilityModel* reverse;
        uint32_t levels, shift;
        distance = DistStart[posSlot];
        if (posSlot < LzmaEndPosModelIndex) {
          DeferredReverseBitTreeDecoder& t = posDecoders[posSlot - LzmaStartPosModelIndex];
          reverse = t.Models();
          levels = t.NumBitLevels();
          shift = t.MoveBits();
        } else {
          uint32_t direct = 0;
          for (uint32_t n = DistDirectBits[posSlot] - LzmaNumAlignBits; n != 0; n--) {
            LV_RC_NORMALIZE
            range >>= 1;
            // The decision is the sign of the wrapped difference: all ones
            // when code was below range (bit 0, code restored), zero
            // otherwise (bit 1).
            code -= range;
            uint32_t t = 0u - (code >> 31);
            code += range & t;
            direct = (direct << 1) + (t + 1);
          }
          distance += direct << LzmaNumAlignBits;
          reverse = alignDecoder.Models();
          levels = LzmaNumAlignBits;
          shift = alignDecoder.MoveBits();
        }
        uint32_t node = 1;
        for (uint32_t j = 0; j < levels; j++) {
          ProbabilityModel* q = &reverse[node];
          LV_RC_IF_BIT0(q->probability) {
            LV_RC_UPDATE0(q->probability, shift)
            node <<= 1;
          } else {
            LV_RC_UPDATE1(q->probability, shift)
            node = (node << 1) + 1;
            distance += 1u << j;
          }
        }
      }
      rep0 = distance;
    }

    if (LV_UNLIKELY(rep0 >= pos)) ExitWithFailure();
    uint8_t* dst = window + pos;
    const uint8_t* src = dst - rep0 - 1;
    pos += len;
    if (rep0 >= 31) {
      // Source and target of each eight-byte step never overlap, so this
      // equals the byte-by-byte copy; the last step may run up to seven
      // bytes past the match, into the window's slack. Close sources are
      // copied bytewise: an eight-byte load of bytes that were only just
      // stored one by one would wait for those stores.
      int32_t left = (int32_t)len;
      do {
        memcpy(dst, src, 8);
        dst += 8;
        src += 8;
        left -= 8;
      } while (left > 0);
    } else {
      for (uint32_t i = 0; i < len; i++) dst[i] = src[i];
    }
    prevByte = window[pos - 1];
  }
  if (LV_UNLIKELY(pos < size)) outWindow.HandleWindowFull();
  LV_RC_NORMALIZE

  outWindow.SetPos(pos);
  rangeDecoder.range = range;
  rangeDecoder.code = code;
  in.SetCursor(cur);
}
