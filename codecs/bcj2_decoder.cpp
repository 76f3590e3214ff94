// Bcj2Decoder: the merge of the four streams.
#include "codecs/bcj2_decoder.h"

#include "common/failure.h"
#include "common/processor.h"

// The main stream is copied 16 bytes a step where the processor has SSE2.
#ifdef LV_X86_EXTENSIONS
#include <emmintrin.h>
#endif

namespace {
const uint32_t MainBufferSize = 0x10000;
const uint32_t SideBufferSize = 0x100000;
const uint32_t OutBufferSize = 0x10000;

bool IsCandidate(uint32_t prevByte, uint32_t b) {
  return (b & 0xFE) == 0xE8 || (prevByte == 0x0F && (b & 0xF0) == 0x80);
}

#ifdef LV_X86_EXTENSIONS
// Copies [p, end) to out in 16-byte blocks up to the first candidate
// opcode and returns where it is, or, with none there, where fewer than 16
// bytes are left. prevByte is the byte before p. The block that holds the
// candidate is copied whole: the bytes after it are written again later.
__attribute__((target("sse2"))) const uint8_t* CopyToCandidate(const uint8_t* p, const uint8_t* end, uint8_t* out,
                                                               uint32_t prevByte) {
  const __m128i fe = _mm_set1_epi8((char)0xFE), e8 = _mm_set1_epi8((char)0xE8);
  const __m128i x80 = _mm_set1_epi8((char)0x80), x0f = _mm_set1_epi8(0x0F);
  // Byte 0 all ones when the byte before the block is 0F.
  __m128i after0F = _mm_cvtsi32_si128(prevByte == 0x0F ? 0xFF : 0);
  for (; end - p >= 16; p += 16, out += 16) {
    __m128i v = _mm_loadu_si128((const __m128i*)p);
    _mm_storeu_si128((__m128i*)out, v);
    __m128i is0F = _mm_cmpeq_epi8(v, x0f);
    __m128i callOrJump = _mm_cmpeq_epi8(_mm_and_si128(v, fe), e8);
    __m128i high8 = _mm_cmpeq_epi8(_mm_andnot_si128(x0f, v), x80);
    __m128i jcc = _mm_and_si128(high8, _mm_or_si128(_mm_slli_si128(is0F, 1), after0F));
    uint32_t marks = (uint32_t)_mm_movemask_epi8(_mm_or_si128(callOrJump, jcc));
    if (marks) return p + __builtin_ctz(marks);
    after0F = _mm_srli_si128(is0F, 15);
  }
  return p;
}
#endif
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

#ifdef LV_X86_EXTENSIONS
  const bool sse2 = ProcessorHasSse2();
#endif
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
#ifdef LV_X86_EXTENSIONS
    if (sse2) {
      const uint8_t* q = CopyToCandidate(p, end, out, prevByte);
      if (q != p) {
        prevByte = q[-1];
        out += q - p;
        p = q;
      }
    }
#endif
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
    uint32_t src =
        ((uint32_t)operand[0] << 24) | ((uint32_t)operand[1] << 16) | ((uint32_t)operand[2] << 8) | operand[3];
    uint32_t dest = src - (outBuffer.ProcessedSize() + outBuffer.Pos() + 4);
    for (uint32_t k = 0; k < 4; k++, dest >>= 8) {
      prevByte = dest & 0xFF;
      outBuffer.WriteByte((uint8_t)prevByte);
    }
  }

  outBuffer.Flush();
  mainInBuffer.ReleaseStream();
  callInBuffer.ReleaseStream();
  jumpInBuffer.ReleaseStream();
  rangeDecoder.inBuffer.ReleaseStream();
  outBuffer.ReleaseStream();
}
