// LzmaDecoder: the model (construction, properties and reset), the
// literal and length decoders' own operations, and the run's pieces
// around the decoding loop, which is in lzma_decoder_run.cpp.
#include "codecs/lzma_decoder.h"

#include "codecs/lzma_tables.h"
#include "common/failure.h"
#include "common/heap.h"

namespace {

// dictionarySize before the first window: above the limit, so that no
// accepted size equals it.
const uint32_t NoDictionarySize = 0xFFFFFFFFu;

void ResetModels(ProbabilityModel* models, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) models[i].probability = ProbabilityInitValue;
}

void MakeModels(ProbabilityModel* models, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    models[i].moveBits = NumMoveBits;
    models[i].probability = ProbabilityInitValue;
  }
}

}  // namespace

// ---- LenDecoder -------------------------------------------------------------

LenDecoder::LenDecoder()
    : choice{NumMoveBits, ProbabilityInitValue},
      choice2{NumMoveBits, ProbabilityInitValue},
      highCoder(NumMoveBits, NumHighBits),
      numPosStates(1) {
  for (uint32_t i = 0; i < LzmaNumPosStatesMax; i++) {
    lowCoders[i].Create(NumMoveBits, NumLowBits);
    midCoders[i].Create(NumMoveBits, NumMidBits);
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
  uint32_t symbol = Decode(s, posState);
  s.Store(rc);
  return symbol;
}

// ---- LiteralDecoder ---------------------------------------------------------

LiteralDecoder::~LiteralDecoder() { HeapRelease(coders); }

void LiteralDecoder::Create(uint32_t lc, uint32_t lp) {
  if (lc > LzmaMaxLc || lp > LzmaMaxLp) ExitWithFailure();
  HeapRelease(coders);
  coders = 0;
  uint32_t count = 1u << (lc + lp);
  coders = static_cast<LiteralSubDecoder*>(HeapAllocate(CheckedArraySize(count, sizeof(LiteralSubDecoder))));
  for (uint32_t i = 0; i < count; i++) MakeModels(coders[i].models, LiteralSubDecoder::NumModels);
  numPrevBits = lc;
  numPosBits = lp;
  posMask = (1u << lp) - 1;
}

void LiteralDecoder::Init() {
  uint32_t count = 1u << (numPrevBits + numPosBits);
  for (uint32_t i = 0; i < count; i++) ResetModels(coders[i].models, LiteralSubDecoder::NumModels);
}

uint8_t LiteralDecoder::Decode(RangeDecoder& rc, uint32_t pos, uint8_t prevByte) {
  RangeState s(rc);
  uint8_t byte = Decode(s, pos, prevByte);
  s.Store(rc);
  return byte;
}

uint8_t LiteralDecoder::DecodeWithMatchByte(RangeDecoder& rc, uint32_t pos, uint8_t prevByte, uint8_t matchByte) {
  RangeState s(rc);
  uint8_t byte = DecodeWithMatchByte(s, pos, prevByte, matchByte);
  s.Store(rc);
  return byte;
}

// ---- LzmaDecoder ------------------------------------------------------------

LzmaDecoder::LzmaDecoder()
    : rangeDecoder(LzmaInBufferSize),
      alignDecoder(NumMoveBits, LzmaNumAlignBits),
      dictionarySize(NoDictionarySize),
      posStateMask(0),
      reach(0),
      runLeft(0),
      nowPos(0) {
  // state, the reps and prevByte are set where each run begins, before
  // anything reads them: without a run, runLeft stays 0 and no symbol is
  // decoded.
  static_assert(sizeof(stateModels) == sizeof(isMatch) + 4 * sizeof(isRep) + sizeof(isRep0Long),
                "the block covers every decision by state");
  MakeModels(stateModels, sizeof(stateModels) / sizeof(stateModels[0]));
  // A loop, not a call written out for each tree.
  _Pragma("GCC unroll 1") for (uint32_t i = 0; i < LzmaNumLenToPosStates; i++)
    posSlotDecoders[i].Create(NumMoveBits, LzmaNumPosSlotBits);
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
  // Everything is checked before anything is allocated, so a refused
  // record leaves the window and the literal array as they were.
  if (newSize > LzmaMaxDictionarySize || pb > LzmaMaxPb || lc > LzmaMaxLc || lp > LzmaMaxLp) ExitWithFailure();
  if (newSize != dictionarySize) {
    uint32_t history = newSize > LzmaMinDictionarySize ? newSize : LzmaMinDictionarySize;
    outWindow.Create(history, LzmaMatchMaxLen, LzmaWindowReserve);
    dictionarySize = newSize;
    reach = history;
  }
  literalDecoder.Create(lc, lp);
  lenDecoder.SetNumPosStates(1u << pb);
  repLenDecoder.SetNumPosStates(1u << pb);
  posStateMask = (1u << pb) - 1;
}

void LzmaDecoder::ResetModel() {
  // The models of position states beyond posStateMask are never read; they
  // are reset with the others.
  ResetModels(stateModels, sizeof(stateModels) / sizeof(stateModels[0]));
  literalDecoder.Init();
  _Pragma("GCC unroll 1") for (uint32_t i = 0; i < LzmaNumLenToPosStates; i++) posSlotDecoders[i].Init();  // as above
  for (uint32_t i = 0; i < LzmaEndPosModelIndex - LzmaStartPosModelIndex; i++) posDecoders[i].Init();
  lenDecoder.Init();
  repLenDecoder.Init();
  alignDecoder.Init();
}

// ---- The run's pieces (the decoding itself is in lzma_decoder_run.cpp) ---

void LzmaDecoder::BeginRun(SequentialInStream* inStream, SequentialOutStream* outStream, const uint32_t* outSize) {
  if (!outSize) ExitWithFailure();
  // A coder stored without property bytes and met by a fresh decoder has
  // no window and no literal array to decode with.
  if (!literalDecoder.coders || !outWindow.Buffer()) ExitWithFailure();
  rangeDecoder.Init(inStream);
  outWindow.Init(outStream);
  ResetModel();
  runLeft = *outSize;
  nowPos = 0;
  state = 0;
  rep0 = rep1 = rep2 = rep3 = 0;
  prevByte = 0;
}

void LzmaDecoder::Code(SequentialInStream* inStream, SequentialOutStream* outStream, const uint32_t*,
                       const uint32_t* outSize) {
  BeginRun(inStream, outStream, outSize);
  RunToEnd();
}

void LzmaDecoder::DecodeSome(uint32_t size) {
  if (outWindow.Room() == 0) outWindow.HandleWindowFull();
  uint32_t n = outWindow.Room();
  if (n > size) n = size;
  if (n > runLeft) n = runLeft;
  uint32_t before = nowPos;
  DecodeRun(n);
  uint32_t produced = nowPos - before;
  runLeft = produced < runLeft ? runLeft - produced : 0;
  if (rangeDecoder.inBuffer.BytesAfterEnd() > LzmaMaxBytesAfterEnd) ExitWithFailure();
}

void LzmaDecoder::StartRun(SequentialInStream* inStream, const uint32_t*, const uint32_t* outSize) {
  BeginRun(inStream, 0, outSize);
}

uint32_t LzmaDecoder::ReadOutput(void* data, uint32_t size) {
  if (outWindow.Pending() == 0) {
    if (runLeft == 0 || size == 0) return 0;
    DecodeSome(size);
  }
  return outWindow.ReadPending(data, size);
}

void LzmaDecoder::FinishRun() { RunToEnd(); }

void LzmaDecoder::RunToEnd() {
  // Pushed to the stream, or, with none (a pulled run that nobody reads
  // on), dropped.
  for (;;) {
    outWindow.Flush();
    outWindow.DropPending();
    if (!runLeft) break;
    DecodeSome(LzmaWindowReserve);
  }
  runLeft = 0;
  rangeDecoder.inBuffer.ReleaseStream();
}
