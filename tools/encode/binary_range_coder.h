// The binary range coder of the host code: the encoder whose output the
// stub's RangeDecoder reads, and a decoder for it. The LZMA symbol writer,
// the BCJ2 encoder, the test encoder and the fuzz targets code through it.
//
// Host code: the C++ standard library is used freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/lzma_model.h"

// The binary range encoder whose output the stub's RangeDecoder reads:
// 11-bit probabilities adapted with shift 5, plain bits as DecodeDirectBits
// takes them. Bytes are appended to the vector given; Finish writes the
// last five. Tests use it to build coded streams of their own.
class BinaryRangeEncoder {
 public:
  explicit BinaryRangeEncoder(std::vector<uint8_t>& output) : out(output) {}
  // Encodes bit (0 or 1) against prob (probability of 0, out of 2048) and
  // adapts prob as the decoder will.
  void Encode(uint32_t& prob, uint32_t bit);
  // The low numBits bits of value, most significant first.
  void EncodeDirectBits(uint32_t value, uint32_t numBits);
  void Finish();

 private:
  void ShiftLow();

  std::vector<uint8_t>& out;
  uint64_t low = 0;
  uint32_t range = 0xFFFFFFFFu;
  uint8_t cache = 0;
  uint64_t pending = 1;
};

// The other way: reads what BinaryRangeEncoder wrote, for host code and
// tests that check coded streams apart from the stub's decoders.
// next() gives the coded bytes in turn; what it does at their end is the
// caller's choice.
template <class NextByte>
class BinaryRangeDecoder {
 public:
  explicit BinaryRangeDecoder(NextByte nextByte) : next(nextByte) {
    for (int i = 0; i < 5; i++) code = (code << 8) | next();
  }
  // The next bit against prob, adapted as the encoder adapted it.
  uint32_t Decode(uint32_t& prob) {
    uint32_t bound = (range >> NumBitModelTotalBits) * prob;
    uint32_t bit;
    if (code < bound) {
      range = bound;
      prob += (BitModelTotal - prob) >> NumMoveBits;
      bit = 0;
    } else {
      code -= bound;
      range -= bound;
      prob -= prob >> NumMoveBits;
      bit = 1;
    }
    Normalize();
    return bit;
  }
  uint32_t DecodeDirectBits(uint32_t numBits) {
    uint32_t value = 0;
    while (numBits--) {
      range >>= 1;
      uint32_t bit = code >= range;
      if (bit) code -= range;
      value = (value << 1) | bit;
      Normalize();
    }
    return value;
  }

 private:
  void Normalize() {
    if (range >= RangeTopValue) return;
    range <<= 8;
    code = (code << 8) | next();
  }

  NextByte next;
  uint32_t range = 0xFFFFFFFFu;
  uint32_t code = 0;
};
