// BCJ2 encoding for the archive writer, the tests and the fuzz targets.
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
// The writer's folder of these streams is tools/writer/bcj2_folder.h.
//
// Host code: the C++ standard library is used freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/encode/binary_range_coder.h"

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

// The same conversion over data of a known size that comes piece by
// piece, in order, cut anywhere: the streams are those Bcj2Encode makes of
// the whole. Each Add appends what it decided to streams; the caller may
// take their bytes out between calls (clearing a stream it does not
// keep), so that nothing but a few bytes of an operand cut by a piece's
// end is held. Finish, after the last piece, ends the range-coded stream.
class Bcj2StreamEncoder {
 public:
  Bcj2StreamEncoder(uint64_t size, std::vector<Bcj2CodeRange> codeRanges);
  Bcj2StreamEncoder(const Bcj2StreamEncoder&) = delete;
  Bcj2StreamEncoder& operator=(const Bcj2StreamEncoder&) = delete;
  void Add(const uint8_t* bytes, size_t count);
  void Finish();

  Bcj2Streams streams;

 private:
  // Decides the bytes of data[0, n), data[0] being the byte at position
  // at, up to an opcode whose operand is not all there yet: the number
  // decided.
  size_t Run(const uint8_t* data, size_t n);

  uint64_t size;
  std::vector<Bcj2CodeRange> ranges;
  size_t range = 0;
  uint64_t at = 0;
  BinaryRangeEncoder rc;
  uint32_t e8Probs[256];
  uint32_t e9Prob = 1024;
  uint32_t jccProb = 1024;
  uint32_t prevByte = 0;
  // An opcode and what came of its operand before a piece ended.
  uint8_t carry[8];
  size_t carried = 0;
};
