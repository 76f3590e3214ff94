// BCJ2 encoding for the archive writer, the tests and the benchmarks.
//
// Bcj2Encode is the exact inverse of the stub's Bcj2Decoder: it walks the
// data as the decoder will, and for every candidate opcode (E8, E9, or 0F
// 80-8F) decides, with its own binary range encoder, whether the 32-bit
// operand that follows is moved out of the main stream. An operand is moved
// when it lies wholly inside the data and its absolute target (the
// relative displacement plus the position after the operand) falls inside
// the data being coded; it then goes big-endian into the call stream (E8)
// or the jump stream (E9, 0F 8x).
//
// Bcj2Folder builds the whole four-coder folder the writer stores: three
// LZMA coders (0: jump stream, 1: call stream, 2: main stream) and the
// BCJ2 coder (inputs 3 main, 4 call, 5 jump, 6 range-coded), bind pairs
// (5, 0), (4, 1), (3, 2), pack streams feeding inputs 2, 6, 1, 0, and
// unpack sizes jump, call, main, whole output. The stub holds each LZMA
// coder's whole output in a window of dictionary + max(dictionary, 2 MiB)
// bytes, so the dictionary sizes must leave room for the streams.
//
// Host code: throws std::runtime_error when the LZMA encoder fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "codecs/range_decoder.h"
#include "tools/writer/archive_writer.h"
#include "tools/writer/lzma_encoder.h"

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

struct Bcj2Streams {
  std::vector<uint8_t> main;        // BCJ2 input 0
  std::vector<uint8_t> call;        // input 1: targets of E8, big-endian
  std::vector<uint8_t> jump;        // input 2: targets of E9 and 0F 8x
  std::vector<uint8_t> rangeCoded;  // input 3: the decisions
  size_t convertedCalls = 0;
  size_t convertedJumps = 0;
};

Bcj2Streams Bcj2Encode(const uint8_t* data, size_t size);
// The same for data whose code lies in the given ranges (sorted, not
// overlapping): an operand is moved only when its opcode lies in a range
// and its target in the same range, as a program section's calls and
// jumps do. The packer passes the code sections of each file, so that
// what only looks like code (tables, resources, debug information) is
// left alone, however large the folder. Bcj2Encode(data, size) is one
// range over everything.
struct Bcj2CodeRange {
  size_t begin;
  size_t end;
};
Bcj2Streams Bcj2Encode(const uint8_t* data, size_t size, const std::vector<Bcj2CodeRange>& codeRanges);
Bcj2Streams Bcj2Encode(const std::vector<uint8_t>& data);

// The folder for unpacked. mainOptions codes the main stream; sideOptions
// the call and jump streams (unset: mainOptions with lc 0, lp 2, which
// suits 32-bit addresses, and for each stream the smallest power-of-two
// dictionary from 4 KiB that holds it, at most the main one's, so that its
// window in the stub stays small).
// Appends the BCJ2 coder to a folder that holds the three LZMA coders
// (jump, call, main) and sets the bind pairs and packed streams of that
// layout; unpack sizes and pack streams stay the caller's.
void AddBcj2Layout(RawFolder& folder);
RawFolder Bcj2Folder(const std::vector<uint8_t>& unpacked, const LzmaEncoderOptions& mainOptions = {},
                     const std::optional<LzmaEncoderOptions>& sideOptions = std::nullopt);
