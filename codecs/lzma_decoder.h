// LzmaDecoder: decodes one LZMA stream of a folder into one output stream.
//
// The folder decoder makes one for every coder with method id 03 01 01,
// hands it the coder's five property bytes through SetDecoderProperties and
// the coder mixer runs it through Code. Its model (every probability array,
// the literal and length decoders) is allocated at construction, except the
// literal array and the output window, which SetDecoderProperties makes;
// the window is made again only for a new dictionary size, so a reused
// decoder keeps it. A run decodes exactly until the requested size exists
// (a last match is copied whole); there is no end marker and no solid
// mode. The window slides, so a run of any size needs only the dictionary
// and the window's reserve. A run either pushes its output to a stream as
// it goes (Code), or, when another coder of the folder reads it, decodes
// on demand, as much as that coder asks for (StartRun, ReadOutput,
// FinishRun). Every fault ends the run; nothing is returned.
#pragma once

#include <stdint.h>

#include "codecs/bit_tree_decoder.h"
#include "codecs/branch_hint.h"
#include "codecs/coder_interfaces.h"
#include "codecs/lzma_model.h"
#include "codecs/out_window.h"
#include "codecs/range_decoder.h"

// The format's constants and the state machine are the LZMA model's
// (lzma_model.h).

// The smallest dictionary: a smaller one in the properties reaches back
// this far all the same.
const uint32_t LzmaMinDictionarySize = 0x1000;
// The window's room beyond the dictionary: how much a run produces before
// the window starts a new lap, and at most what a push hands on at once.
const uint32_t LzmaWindowReserve = 0x200000;
// Coded input that ends early decodes on as zeros; a run that has read
// more than this many bytes past its input's end, which no whole stream
// needs, ends. That keeps a size claimed by a damaged folder from being
// decoded out of nothing to the end.
const uint32_t LzmaMaxBytesAfterEnd = 0x1000;
const uint32_t LzmaInBufferSize = 0x100000;

// The model's literal and length decoders decode on the RangeDecoder, or
// in line on a RangeState working copy, which is how the run calls them.

// Lengths of matches: a symbol 0 to 271 in three ranges (low 0-7 and middle
// 8-15 by position state, high 16-271).
class LenDecoder {
 public:
  static const uint32_t NumLowBits = LzmaLenLowBits;
  static const uint32_t NumMidBits = LzmaLenMidBits;
  static const uint32_t NumHighBits = LzmaLenHighBits;
  static const uint32_t NumLowSymbols = LzmaLenLowSymbols;
  static const uint32_t NumMidSymbols = LzmaLenMidSymbols;

  LenDecoder();
  // Resets choice, the low and middle trees of the numPosStates position
  // states in use, choice2 and the high tree.
  void Init();
  uint32_t Decode(RangeDecoder& rangeDecoder, uint32_t posState);
  LV_FORCE_INLINE uint32_t Decode(RangeState& s, uint32_t posState) {
    if (s.Bit(&choice) == 0) return lowCoders[posState].Decode<NumLowBits>(s);
    if (s.Bit(&choice2) == 0) return NumLowSymbols + midCoders[posState].Decode<NumMidBits>(s);
    return NumLowSymbols + NumMidSymbols + highCoder.Decode<NumHighBits>(s);
  }
  void SetNumPosStates(uint32_t n) { numPosStates = n; }

  ProbabilityModel choice;
  BitTreeDecoder lowCoders[LzmaNumPosStatesMax];
  ProbabilityModel choice2;
  BitTreeDecoder midCoders[LzmaNumPosStatesMax];
  BitTreeDecoder highCoder;
  uint32_t numPosStates;
};

// 0x300 models: 1-0xFF decode a literal on its own; 0x101-0x1FF and
// 0x201-0x2FF while it agrees with the match byte (match bit 0 and 1).
struct LiteralSubDecoder {
  static const uint32_t NumModels = LzmaLiteralModels;
  // The first of the models used while the bits agree with the match byte.
  static const uint32_t MatchedModels = LzmaLiteralMatchedModels;
  ProbabilityModel models[NumModels];
};

class LiteralDecoder {
 public:
  LiteralDecoder() : coders(0), numPrevBits(0), numPosBits(0), posMask(0) {}
  ~LiteralDecoder();
  LiteralDecoder(const LiteralDecoder&) = delete;
  LiteralDecoder& operator=(const LiteralDecoder&) = delete;
  // Frees the array and allocates 1 << (lc + lp) sub-decoders; lc or lp
  // above 8 ends the run, as does a failed allocation.
  void Create(uint32_t lc, uint32_t lp);
  void Init();
  uint8_t Decode(RangeDecoder& rangeDecoder, uint32_t pos, uint8_t prevByte);
  uint8_t DecodeWithMatchByte(RangeDecoder& rangeDecoder, uint32_t pos, uint8_t prevByte, uint8_t matchByte);
  // Every literal model adapts with the constant shift: all models in the
  // system have the same one.
  LV_FORCE_INLINE uint8_t Decode(RangeState& s, uint32_t pos, uint8_t prevByte) {
    ProbabilityModel* models = SubDecoder(pos, prevByte);
#ifdef LV_X86_ASM
    // With eight input bytes at hand (a literal reads at most one a bit),
    // the eight decisions run in the loop below, written out for x86's few
    // registers: node m's two children are loaded while m's bit is decided
    // and the borrow of code - bound picks one, so that the chain from one
    // decision to the next holds no load. The loop walks 2m (the children
    // lie at 16m, m at 8m); the models' base and the old 2m are kept in
    // memory. The adaptation is that of RangeState::BitWithoutBranch.
    if (LV_LIKELY(s.limit - s.cur >= 8)) {
      uintptr_t twice = 2;  // 2m, from the root m = 1
      uint32_t prob = models[1].probability;
      uintptr_t spilledTwice, t, x;
      uint32_t next;
      __asm__(
          "1:\n\t"
          "mov %[range], %k[x]\n\t"
          "shr %[totalBits], %k[x]\n\t"
          "imul %[prob], %k[x]\n\t"  // bound
          "sub %k[x], %[range]\n\t"
          "mov %[code], %k[t]\n\t"
          "sub %k[x], %k[t]\n\t"  // borrow: bit 0
          "cmovae %k[t], %[code]\n\t"
          "cmovb %k[x], %[range]\n\t"
          "sbb %[t], %[t]\n\t"  // all ones for bit 0
          "mov %[base], %[x]\n\t"
          "mov 12(%[x],%[twice],8), %[next]\n\t"
          "cmovb 4(%[x],%[twice],8), %[next]\n\t"
          "mov %[twice], %[spilled]\n\t"
          "lea 1(%[t],%[twice]), %[twice]\n\t"
          "add %[twice], %[twice]\n\t"
          "and %[gain], %k[t]\n\t"  // 31 - 2048 for bit 0, 0 for bit 1
          "add %[prob], %k[t]\n\t"
          "sar %[moveBits], %k[t]\n\t"
          "sub %k[t], %[prob]\n\t"
          "mov %[spilled], %[t]\n\t"
          "mov %[prob], 4(%[x],%[t],4)\n\t"
          "mov %[next], %[prob]\n\t"
          "cmp %[top], %[range]\n\t"
          "jae 2f\n\t"
          "shl $8, %[range]\n\t"
          "shl $8, %[code]\n\t"
          "mov %[cur], %[t]\n\t"
          "movzbl (%[t]), %k[x]\n\t"
          "or %k[x], %[code]\n\t"
          "add $1, %[t]\n\t"
          "mov %[t], %[cur]\n"
          "2:\n\t"
          "cmp $0x200, %[twice]\n\t"
          "jb 1b"
          : [range] "+r"(s.range), [code] "+r"(s.code), [twice] "+r"(twice), [prob] "+r"(prob), [x] "=&r"(x),
            [t] "=&r"(t), [next] "=&r"(next), [cur] "+m"(s.cur), [spilled] "=m"(spilledTwice)
          : [base] "m"(models), [totalBits] "i"(NumBitModelTotalBits), [moveBits] "i"(NumMoveBits),
            [gain] "i"((int32_t)((1u << NumMoveBits) - 1 - BitModelTotal)), [top] "i"(RangeTopValue)
          : "cc", "memory");
      return (uint8_t)(twice >> 1);
    }
#endif
    return (uint8_t)s.Tree(models, 8, NumMoveBits);
  }
  // While the decoded bits agree with matchByte the models at 0x100 +
  // (match bit << 8) + symbol decode, from the first disagreement on the
  // plain ones: offset is 0x100 while they agree and 0 after.
  LV_FORCE_INLINE uint8_t DecodeWithMatchByte(RangeState& s, uint32_t pos, uint8_t prevByte, uint8_t matchByte) {
    ProbabilityModel* models = SubDecoder(pos, prevByte);
    uint32_t match = matchByte;
    uint32_t offset = LiteralSubDecoder::MatchedModels;
    uint32_t symbol = 1;
    do {
      match <<= 1;
      uint32_t bit = s.BitWithoutBranch(models[offset + (match & offset) + symbol].probability, NumMoveBits);
      symbol = (symbol << 1) + bit;
      offset &= match ^ (bit - 1);
    } while (symbol < 0x100);
    return (uint8_t)symbol;
  }
  // The sub-decoder for a position and the byte before it.
  ProbabilityModel* SubDecoder(uint32_t pos, uint32_t prevByte) const {
    return coders[((pos & posMask) << numPrevBits) + (prevByte >> (8 - numPrevBits))].models;
  }

  LiteralSubDecoder* coders;
  uint32_t numPrevBits;
  uint32_t numPosBits;
  uint32_t posMask;
};

class LzmaDecoder final : public SimpleCoder {
 public:
  LzmaDecoder();
  ~LzmaDecoder();
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  // Reads one byte (lc, lp, pb) and the 32-bit little-endian dictionary
  // size. A dictionary above 256 MiB ends the run (the window stays as it
  // was); so does pb above 4 (a first byte of 225 or more), found after the
  // window and the literal array were made. A stream of fewer than five
  // bytes ends the run inside the stream. May be called again for the next
  // folder.
  void SetDecoderProperties(SequentialInStream* stream) override;
  // Decodes *outSize bytes from inStream and writes them to outStream, a
  // window's lap (at most LzmaWindowReserve bytes) at a time; inSize is not
  // used. Ends the run when outSize is null, when the properties were never
  // set, when a distance reaches before the first byte of the run or
  // beyond the dictionary (at least LzmaMinDictionarySize), on a position
  // slot above 55, when the stream takes fewer bytes than written, and
  // when the run has read more than LzmaMaxBytesAfterEnd bytes past the
  // end of its input. Coded input that ends a little early is not
  // detected: it decodes as zeros to the full size. A last match that runs
  // past the size is written whole.
  void Code(SequentialInStream* inStream, SequentialOutStream* outStream, const uint32_t* inSize,
            const uint32_t* outSize) override;
  // The same run with its output pulled: StartRun reads the first coded
  // bytes, ReadOutput decodes about size bytes when none are waiting and
  // hands out up to size (0 once the run's output is all read), and
  // FinishRun decodes what was not read, drops it and ends the run.
  void StartRun(SequentialInStream* inStream, const uint32_t* inSize, const uint32_t* outSize) override;
  uint32_t ReadOutput(void* data, uint32_t size) override;
  void FinishRun() override;

  // Observers for tests.
  uint32_t DictionarySize() const { return dictionarySize; }
  uint32_t PosStateMask() const { return posStateMask; }
  const LiteralDecoder& Literals() const { return literalDecoder; }
  const OutWindow& Window() const { return outWindow; }

 private:
  void ResetModel();
  void BeginRun(SequentialInStream* inStream, SequentialOutStream* outStream, const uint32_t* outSize);
  // Decodes at least size bytes (at most what the run and this lap have
  // left), starting a new lap first when this one is full.
  void DecodeSome(uint32_t size);
  // Decodes symbols until count bytes more exist (a last match is copied
  // whole).
  void DecodeRun(uint32_t count);
  // Decodes to the run's end, each piece flushed to the window's stream
  // or, without one, dropped; then ends the run.
  void RunToEnd();
  uint32_t DecodeDistance(RangeState& s, uint32_t len);

  OutWindow outWindow;
  RangeDecoder rangeDecoder;
  // The decisions by state, side by side, so that they are made and reset
  // as one block.
  union {
    struct {
      ProbabilityModel isMatch[LzmaNumStates << 4];
      ProbabilityModel isRep[LzmaNumStates];
      ProbabilityModel isRepG0[LzmaNumStates];
      ProbabilityModel isRepG1[LzmaNumStates];
      ProbabilityModel isRepG2[LzmaNumStates];
      ProbabilityModel isRep0Long[LzmaNumStates << 4];
    };
    ProbabilityModel stateModels[(LzmaNumStates << 5) + 4 * LzmaNumStates];
  };
  BitTreeDecoder posSlotDecoders[LzmaNumLenToPosStates];
  DeferredReverseBitTreeDecoder posDecoders[LzmaEndPosModelIndex - LzmaStartPosModelIndex];
  ReverseBitTreeDecoder alignDecoder;
  LenDecoder lenDecoder;
  LenDecoder repLenDecoder;
  LiteralDecoder literalDecoder;
  uint32_t dictionarySize;
  uint32_t posStateMask;
  // How far back a distance may reach: the dictionary, at least
  // LzmaMinDictionarySize.
  uint32_t reach;

  // The run in progress, kept between the pieces a pulled run decodes.
  uint32_t runLeft;  // bytes still to produce
  uint32_t nowPos;   // bytes produced (modulo 2^32)
  uint32_t state;
  uint32_t rep0, rep1, rep2, rep3;
  uint8_t prevByte;
};
