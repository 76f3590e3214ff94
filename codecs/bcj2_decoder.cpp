// Bcj2Decoder: the merge of the four streams.
#include "codecs/bcj2_decoder.h"

#include "common/failure.h"

namespace {
const uint32_t MainBufferSize = 0x10000;
const uint32_t SideBufferSize = 0x100000;
const uint32_t OutBufferSize = 0x10000;

bool IsCandidate(uint32_t prevByte, uint32_t b) {
  return (b & 0xFE) == 0xE8 || (prevByte == 0x0F && (b & 0xF0) == 0x80);
}
}  // namespace

Bcj2Decoder::Bcj2Decoder()
    : mainInBuffer(MainBufferSize),
      callInBuffer(SideBufferSize),
      jumpInBuffer(SideBufferSize),
      rangeDecoder(SideBufferSize),
      outBuffer(OutBufferSize) {
  for (uint32_t i = 0; i < 256; i++) e8Models[i] = ProbabilityModel{NumMoveBits, ProbabilityInitValue};
  e9Model = ProbabilityModel{NumMoveBits, ProbabilityInitValue};
  jccModel = ProbabilityModel{NumMoveBits, ProbabilityInitValue};
}

void Bcj2Decoder::SetDecoderProperties(SequentialInStream*) { ExitWithFailure(); }

void Bcj2Decoder::Code(SequentialInStream* const* inStreams, const uint32_t* const*, uint32_t numInStreams,
                       SequentialOutStream* const* outStreams, const uint32_t* const*, uint32_t numOutStreams) {
  if (numInStreams != 4 || numOutStreams != 1) ExitWithFailure();
  mainInBuffer.Init(inStreams[0]);
  callInBuffer.Init(inStreams[1]);
  jumpInBuffer.Init(inStreams[2]);
  rangeDecoder.Init(inStreams[3]);
  for (uint32_t i = 0; i < 256; i++) e8Models[i].probability = ProbabilityInitValue;
  e9Model.probability = ProbabilityInitValue;
  jccModel.probability = ProbabilityInitValue;
  outBuffer.Init(outStreams[0]);

  uint32_t prevByte = 0;
  for (;;) {
    // Copy main-stream bytes up to and including the next candidate opcode,
    // as far as both buffers allow.
    const uint8_t* cur = mainInBuffer.Cursor();
    if (cur == mainInBuffer.Limit()) {
      if (!mainInBuffer.Refill()) break;
      cur = mainInBuffer.Cursor();
    }
    uint32_t outPos = outBuffer.Pos();
    uint8_t* out = outBuffer.Buffer() + outPos;
    uint32_t n = (uint32_t)(mainInBuffer.Limit() - cur);
    uint32_t room = outBuffer.BufferSize() - outPos;
    if (n > room) n = room;
    // Pointers rather than an index and a count: x86-32 then keeps the
    // whole loop, prevByte included, in registers.
    const uint8_t* p = cur;
    const uint8_t* const end = cur + n;
    uint32_t b = 0;
    bool found = false;
    while (p != end) {
      b = *p++;
      *out++ = (uint8_t)b;
      if (IsCandidate(prevByte, b)) {
        found = true;
        break;
      }
      prevByte = b;
    }
    uint32_t i = (uint32_t)(p - cur);
    mainInBuffer.SetCursor(p);
    outBuffer.SetPos(outPos + i);
    if (outPos + i == outBuffer.BufferSize()) outBuffer.Flush();
    if (!found) continue;

    ProbabilityModel* model;
    if (b == 0xE8)
      model = &e8Models[prevByte];
    else if (b == 0xE9)
      model = &e9Model;
    else
      model = &jccModel;
    if (rangeDecoder.DecodeBit(model) == 0) {
      prevByte = b;
      continue;
    }
    uint8_t operand[4];
    InBuffer& side = (b == 0xE8) ? callInBuffer : jumpInBuffer;
    if (!side.ReadBytesExact(operand, 4)) ExitWithFailure();
    uint32_t src = ((uint32_t)operand[0] << 24) | ((uint32_t)operand[1] << 16) | ((uint32_t)operand[2] << 8) | operand[3];
    uint32_t dest = src - (outBuffer.ProcessedSize() + outBuffer.Pos() + 4);
    outBuffer.WriteByte((uint8_t)dest);
    outBuffer.WriteByte((uint8_t)(dest >> 8));
    outBuffer.WriteByte((uint8_t)(dest >> 16));
    outBuffer.WriteByte((uint8_t)(dest >> 24));
    prevByte = dest >> 24;
  }

  outBuffer.Flush();
  mainInBuffer.ReleaseStream();
  callInBuffer.ReleaseStream();
  jumpInBuffer.ReleaseStream();
  rangeDecoder.inBuffer.ReleaseStream();
  outBuffer.ReleaseStream();
}
